#!/bin/sh
# Plays the game beside the player executable for a few seconds, then stops it the way a user does with Ctrl+C
# (SIGINT), which runs the player's own quit sequence. Without a display the player opens its window on a private
# X server (Xvfb) that this script starts on a free display and stops afterwards; only when Xvfb is missing does it
# run in batch mode. When the game's log names a screenshot ("Screenshot: <path>"), the script prints its path.
#
#     scripts/run-player.sh <folder of TavixPlayer> [seconds]
set -u
folder=$1
seconds=${2:-5}
player=$folder/TavixPlayer
data=$folder/TavixPlayer_Data
log=${TAVIX_LOG_FILE:-$data/output_log.txt}

xvfb_pid=""
display_file=""
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=""
    fi
    if [ -n "$display_file" ]; then
        rm -f "$display_file"
        display_file=""
    fi
}
run_marker=""
# Called through the traps below.
# shellcheck disable=SC2317
cleanup() {
    stop_xvfb
    [ -n "$run_marker" ] && rm -f "$run_marker"
    run_marker=""
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

# Starts Xvfb on a display it picks itself (it writes the number to the descriptor named by -displayfd once it takes
# connections) and exports DISPLAY; false when it does not come up within 20 seconds.
start_xvfb() {
    display_file=$(mktemp) || return 1
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    tries=0
    while [ $tries -lt 200 ]; do
        number=$(head -n 1 "$display_file" 2>/dev/null)
        if [ -n "$number" ]; then
            DISPLAY=":$number"
            # The private server has no session bus; left unset, the bus library would start one and leave it.
            DBUS_SESSION_BUS_ADDRESS=disabled:
            export DISPLAY DBUS_SESSION_BUS_ADDRESS
            return 0
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
        tries=$((tries + 1))
    done
    stop_xvfb
    return 1
}

options=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    if command -v Xvfb >/dev/null 2>&1 && start_xvfb; then
        echo "No display: the player opens its window on a private X server, display $DISPLAY."
    else
        echo "No display and no Xvfb: the player runs in batch mode."
        options="-batchmode"
    fi
fi
# Files older than this one were not written by this run.
run_marker=$(mktemp)
echo "Playing $data for $seconds seconds."
# shellcheck disable=SC2086
timeout --foreground --preserve-status --signal=INT --kill-after=20 "$seconds" "$player" $options
status=$?
echo "The player ended with exit code $status."
stop_xvfb

if [ -f "$log" ]; then
    echo "Its log is $log; the last lines:"
    tail -n 20 "$log"
    screenshot=$(sed -n 's/^Screenshot: //p' "$log" | tail -n 1)
    if [ -n "$screenshot" ] && [ -f "$screenshot" ] && [ -n "$(find "$screenshot" -newer "$run_marker")" ]; then
        echo "Screenshot: $screenshot"
    elif [ -n "$screenshot" ]; then
        echo "The game asked for a screenshot at $screenshot, but this run wrote no such file."
    fi
else
    echo "It wrote no log file: its log went to the terminal above."
fi
exit $status
