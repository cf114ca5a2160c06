#!/usr/bin/env bash
# A screenshot of the main window after a full bank of Current Volume replies, kept under
# ARTIFACTS, and a check of its pixels: the eight pump cells are painted where the views
# wrote them and the rest of the grid is blank.
# Usage: run-screen.sh TESTER COMMAND PROBE ARTIFACTS
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
tester_exe=$1 command_exe=$2 probe_exe=$3 artifacts=$4

wine_setup
display_start
sim_start --frozen
ports_map
probe() { wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }

wine "$tester_exe" &
wait_until 60 probe find >/dev/null || die "the main window did not appear"
xid=$(probe find | awk '{print $2}')
wine "$command_exe" 40024 || die "START SERIAL PORT"

# The ninth request goes out only after the eighth reply has been shown.
# shellcheck disable=SC2317  # called through wait_until
nine() { [ "$(requests | wc -l)" -ge 9 ]; }
wait_until 30 nine || die "no full bank of replies"

read -r cx cy _ _ fw fh < <(probe geometry)
read -r wx wy < <(xwininfo -id "$xid" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
mkdir -p "$artifacts"
shot=$artifacts/main-window-full-bank.png
# Polling goes on and every reply repaints the grid; a capture taken in the middle of a
# repaint is retaken.
for _ in 1 2 3 4 5; do
    import -window "$xid" "$shot" 2>/dev/null || die "no screenshot"
    if python3 "$here/check_grid.py" "$shot" $((cx - wx)) $((cy - wy)) "$fw" "$fh"; then
        echo "screenshot: $shot"
        exit 0
    fi
    sleep 0.3
done
die "the grid in $shot is not as the views wrote it"
