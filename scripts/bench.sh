#!/usr/bin/env bash
# Builds the Release benchmarks and runs every one of them. Extra arguments go to each binary.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

BUILD="${ZS_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZS_BUILD_TESTS=OFF \
    -DZS_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"

status=0
for bin in "$BUILD"/bench/zs_bench_*; do
    # The folder also holds each target's *_autogen directory.
    [ -f "$bin" ] && [ -x "$bin" ] || continue
    echo "== $(basename "$bin")"
    QT_QPA_PLATFORM=offscreen "$bin" "$@" || status=1
done
exit "$status"
