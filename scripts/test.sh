#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer (ASan + UBSan) Debug build, checks the module
# boundaries and runs every test.
# Tests labelled x11 run under a private Xvfb that this script starts and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

BUILD="${ZS_TEST_BUILD_DIR:-build/test}"
JOBS="$(nproc)"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZS_SANITIZE=ON -DZS_BUILD_TESTS=ON \
    -DZS_BUILD_BENCH=OFF -DZS_TEST_HOOKS=ON >/dev/null
cmake --build "$BUILD" --parallel "$JOBS"

# Module levels, includes across links and header names (see scripts/check-layers.py).
python3 scripts/check-layers.py

# The benchmark build has no tests: configuring it as scripts/bench.sh does keeps that combination
# working (building it is left to the benchmark script).
bench_config="$(mktemp -d)"
cmake -S . -B "$bench_config" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZS_BUILD_TESTS=OFF \
    -DZS_BUILD_BENCH=ON >/dev/null || { rm -rf "$bench_config"; exit 1; }
rm -rf "$bench_config"

# shellcheck source=xvfb.sh
source scripts/xvfb.sh
start_private_xvfb 1920x1080x24
echo "test: private X server on $DISPLAY"

unset DBUS_SESSION_BUS_ADDRESS
ctest --test-dir "$BUILD" --output-on-failure --parallel "$JOBS" "$@"
