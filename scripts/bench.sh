#!/usr/bin/env bash
# Builds the Release benchmarks and runs every one of them. Extra arguments go to each binary.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

# The reference programs of the benchmarks and the damage extension's client library their
# observer watches paints with, needed by nothing else.
BENCH_PACKAGES=(flameshot dbus-daemon maim scrot libxcb-damage0-dev)
missing=()
for p in "${BENCH_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=()
    [ "$(id -u)" -eq 0 ] || SUDO=(sudo)
    echo "bench: installing ${missing[*]}"
    "${SUDO[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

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
