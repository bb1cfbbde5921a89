/*
 * Times a callable by wall clock and by processor time, and prints one line of figures for it.
 */
#include "support/measure.h"

#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kestrova::bench {

namespace {

// Sums the time of all the process's threads, so it can exceed the wall time.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

void measure(const char* what, double targetMs, int runs, const std::function<void()>& body) {
    body();
    QList<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double c = cpuMs();
        t.start();
        body();
        wall << double(t.nsecsElapsed()) / 1e6;
        cpu << cpuMs() - c;
    }
    // Sorted, the median is at size / 2 (index 3 of 7 runs), so runs must be at least 1.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const double median = wall[wall.size() / 2];
    std::printf("%-58s median %8.2f ms  worst %8.2f ms  cpu %8.2f ms  target < %g ms%s\n", what, median, wall.last(),
                cpu[cpu.size() / 2], targetMs, median < targetMs ? "" : "  ** OVER **");
}

} // namespace kestrova::bench
