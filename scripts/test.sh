#!/usr/bin/env bash
# Builds everything and runs the tests against a throwaway PostgreSQL server on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/build.sh -j"$(nproc)"
# The benchmarks are compiled, not run, so that none of them stops building unseen.
cmake --build build --target benchmarks -j"$(nproc)"

pgdir=$(mktemp -d /tmp/kestrova-pg.XXXXXX)
chmod 755 "$pgdir"
cleanup() { "$root/scripts/pg.sh" stop "$pgdir" || true; rm -rf "$pgdir"; }
trap cleanup EXIT
port=$("$root/scripts/pg.sh" start "$pgdir")
export KESTROVA_TEST_PG="host=127.0.0.1 port=$port dbname=kestrova user=pos_user password=pos_test"
export KESTROVA_PG_PORT="$port"
export KESTROVA_PG_HELPER="$root/scripts/pg.sh"
export KESTROVA_PG_DIR="$pgdir"
export QT_QPA_PLATFORM=offscreen

cd build
ctest --output-on-failure -j"$(nproc)" "$@"
