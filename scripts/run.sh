#!/usr/bin/env bash
# Installs what is missing, builds the Release build and starts the application. Without a
# display it first starts a private Xvfb and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

BUILD="${ZS_RUN_BUILD_DIR:-build/release}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZS_BUILD_TESTS=OFF \
    -DZS_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"

if [ -z "${DISPLAY:-}" ]; then
    # shellcheck source=xvfb.sh
    source scripts/xvfb.sh
    start_private_xvfb 1920x1080x24
    echo "run: no display; started a private X server on $DISPLAY"
fi
APP="$BUILD/Zento Screenshot.app/Contents/MacOS/Zento Screenshot"
"$APP" "$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true' INT TERM
status=0
wait "$child" || status=$?
# A signal interrupts the first wait; the second collects the program's own exit.
wait "$child" 2>/dev/null || true
exit "$status"
