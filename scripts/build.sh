#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache when installed). Extra arguments go to the build.
set -euo pipefail
cd "$(dirname "$0")/.."
"$(dirname "$0")/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build "$@"
