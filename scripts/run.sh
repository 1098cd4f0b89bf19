#!/usr/bin/env bash
# Installs what is missing, builds the Release build and starts the application, and exits with
# its exit status. Without a display it first starts a private Xvfb and says how to reach it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

BUILD="${ZS_RUN_BUILD_DIR:-build/release}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZS_BUILD_TESTS=OFF \
    -DZS_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"

APP="$BUILD/Zento Screenshot.app/Contents/MacOS/Zento Screenshot"
if [ -z "${DISPLAY:-}" ]; then
    # shellcheck source=xvfb.sh
    source scripts/xvfb.sh
    start_private_xvfb 1920x1080x24
    log="${XDG_DATA_HOME:-$HOME/.local/share}/com.zento.screenshot/Log"
    echo "run: no display, so it runs on a private X server: DISPLAY=$DISPLAY; try a hot key" \
        "with DISPLAY=$DISPLAY xdotool key shift+ctrl+2 (or alt+ctrl+2, alt+ctrl+3, alt+ctrl+4)"
    echo "run: the log file is $log/ZentoScreenshot_$(date +%F)_active.log"
fi
"$APP" "$@" &
child=$!
signalled=0
trap 'signalled=1; kill -TERM "$child" 2>/dev/null || true' INT TERM
status=0
wait "$child" || status=$?
# A trapped signal ends a wait early with 128 + its number; waiting again gives the program's
# own exit status once it has finished.
while [ "$signalled" = 1 ]; do
    signalled=0
    status=0
    wait "$child" || status=$?
done
exit "$status"
