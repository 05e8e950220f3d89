#!/bin/sh
# Plays the game beside the player executable for a few seconds, then stops it the way a user does with Ctrl+C
# (SIGINT), which runs the player's own quit sequence. Without a display the player runs in batch mode.
#
#     scripts/run-player.sh <folder of TavixPlayer> [seconds]
set -u
folder=$1
seconds=${2:-5}
player=$folder/TavixPlayer
data=$folder/TavixPlayer_Data

options=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: the player runs in batch mode."
    options="-batchmode"
fi
echo "Playing $data for $seconds seconds."
# shellcheck disable=SC2086
timeout --foreground --preserve-status --signal=INT --kill-after=20 "$seconds" "$player" $options
status=$?
echo "The player ended with exit code $status."

log=${TAVIX_LOG_FILE:-$data/output_log.txt}
if [ -f "$log" ]; then
    echo "Its log is $log; the last lines:"
    tail -n 20 "$log"
else
    echo "It wrote no log file: its log went to the terminal above."
fi
exit $status
