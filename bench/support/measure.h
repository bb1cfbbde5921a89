#pragma once
// The timing loop the benchmarks share.
#include <functional>

namespace kestrova::bench {

// Runs `body` once to warm the caches (a screen that has been open for a while), then `runs`
// times, and prints the median and worst wall time, the median processor time and the target.
// Wall time is what the user waits; processor time shows what a busy machine adds to it.
void measure(const char* what, double targetMs, int runs, const std::function<void()>& body);

} // namespace kestrova::bench
