#!/usr/bin/env bash
# Builds the benchmarks (target "benchmarks") and runs each one; every bench generates its own
# shop database in a temporary folder and prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
"$(dirname "$0")/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target benchmarks "$@"
export QT_QPA_PLATFORM=offscreen
status=0
for source in bench/*.cpp; do
  name=$(basename "$source" .cpp)
  echo "== $name"
  "build/$name" || status=1
done
exit $status
