# Sourced by the other scripts: start_private_xvfb starts an Xvfb on a free display number,
# exports DISPLAY and stops the server when the calling script exits.
start_private_xvfb() {
    local geometry="${1:-1920x1080x24}"
    local n
    for n in $(seq 91 250); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            break
        fi
    done
    Xvfb ":$n" -screen 0 "$geometry" -noreset -nolisten tcp >/dev/null 2>&1 &
    ZS_XVFB_PID=$!
    trap 'kill "$ZS_XVFB_PID" 2>/dev/null || true; wait "$ZS_XVFB_PID" 2>/dev/null || true' EXIT
    local i
    for i in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        if ! kill -0 "$ZS_XVFB_PID" 2>/dev/null; then
            echo "xvfb: the server on :$n did not start" >&2
            return 1
        fi
        sleep 0.1
    done
    export DISPLAY=":$n"
}
