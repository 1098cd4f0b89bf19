# Sourced by the other scripts: start_private_xvfb starts an Xvfb on a free display number,
# exports DISPLAY and stops the server when the calling script exits.
start_private_xvfb() {
    local geometry="${1:-1920x1080x24}"
    local ready n
    ready="$(mktemp)"
    for n in $(seq 91 250); do
        if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then
            continue
        fi
        # Another script may take the same number at the same moment: only the server that won
        # it writes the number to -displayfd, once it accepts clients; the other one exits.
        : >"$ready"
        Xvfb ":$n" -displayfd 3 -screen 0 "$geometry" -noreset -nolisten tcp \
            3>"$ready" >/dev/null 2>&1 &
        ZS_XVFB_PID=$!
        trap 'kill "$ZS_XVFB_PID" 2>/dev/null || true; wait "$ZS_XVFB_PID" 2>/dev/null || true' EXIT
        for _ in $(seq 1 100); do
            if [ "$(cat "$ready")" = "$n" ]; then
                rm -f "$ready"
                export DISPLAY=":$n"
                return 0
            fi
            kill -0 "$ZS_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill "$ZS_XVFB_PID" 2>/dev/null || true
        wait "$ZS_XVFB_PID" 2>/dev/null || true
    done
    rm -f "$ready"
    echo "xvfb: no private X server could be started" >&2
    return 1
}
