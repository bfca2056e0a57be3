# Shared by the scripts that look at the real window: sourced, not run.

# wait_for TENTHS COMMAND...: polls the command for up to that many tenths of a second.
wait_for() {
    local tenths=$1
    shift
    for ((t = 0; t < tenths; t++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# stop_started: ends what the script started, the pids in the array pids, newest first, so
# that each goes before what it depends on (the X server is started first, so it goes last).
stop_started() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}

display_ready() { xdotool getdisplaygeometry >/dev/null 2>&1; }

# start_xvfb LOG [WIDTHxHEIGHT]: an X server of our own on a free display number (no lock file and no socket),
# exported as DISPLAY; its pid in xvfb_pid, empty when none could start. Another server may
# still win the race for a number, so a server that dies straight away moves us on to the next.
start_xvfb() {
    local log=$1 size=${2:-1024x768} n
    xvfb_pid=
    for ((n = 90; n < 200; n++)); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >"$log" 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        if wait_for 50 display_ready; then
            return 0
        fi
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    done
    return 1
}
