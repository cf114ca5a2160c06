#!/usr/bin/env bash
# The field kit's main window under Wine at 96 and 192 DPI (Wine's LogPixels), started from a
# folder with a settings file beside the .exe: the text size is kept in points (a row of 12
# points is 16 pixels at 96 DPI and 32 at 192), so a size remembered at one DPI opens the same
# on the eye at the other; a size remembered too small to read (a window dragged to its
# narrowest) opens at a readable one; a place remembered off the screen opens on it. The
# status strip under the grid, read from the program's own paint calls, shows the port's
# state and the T and R marks as the title has them, at the size the window opens with, at
# the narrowest a user can drag it to, and maximized; the title stays the status line.
# Usage: run-kit-window.sh TESTER COMMAND PROBE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
built_tester=$1 command_exe=$2 probe_exe=$3

wine_setup
windows_unmanaged
display_size=2560x1600 # room for a whole grid of 15-point rows at 192 DPI
display_start
paints_traced
sim_start --frozen
ports_map

kit=$work/kit
mkdir -p "$kit"
cp "$built_tester" "$kit/ventra-tester.exe"
tester_exe=$kit/ventra-tester.exe
ini=$kit/ventra-tester.ini

# The DPI of the processes started after it (read as each process starts). Wine learns the
# display's size a moment after its first process starts (until then it has a prefix's
# 1024 x 768): the tester starts once it knows it.
dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 || die "reg add LogPixels"
    screen_known() { [ "$(probe screen)" = "$display_size" ]; }
    wait_until 30 screen_known || die "Wine does not see the display's $display_size: $(probe screen)"
}
settings() {  # key=value...
    { printf 'kit=on\r\n'; for line in "$@"; do printf '%s\r\n' "$line"; done; } >"$ini"
}
value_of() { tr -d '\r' <"$ini" | sed -n "s/^$1=//p" | tail -1; }
grid_value() { probe grid | tr ' ' '\n' | sed -n "s/^$1=//p"; }
cell_height() { grid_value cell | sed 's/.*x//'; }
# A row of so many points at so many DPI, in pixels (a point is 1/72 inch).
row_pixels() { echo $((($1 * $2 + 36) / 72)); }
# The rows the font gives for that many pixels asked: those, or one less where the font rounds down.
rows_of() {  # points dpi
    local want cell
    want=$(row_pixels "$1" "$2") cell=$(cell_height)
    [ "$cell" = "$want" ] || [ "$cell" = $((want - 1)) ]
}
# The client area holds the 80 columns and the grid's 30 rows with the strip under them.
grid_whole() {
    local columns rows
    columns=$(grid_value columns) rows=$(grid_value rows)
    [ "${columns:-0}" -ge 80 ] && [ "${rows:-0}" -ge 31 ]
}
# The window on its monitor's work area, all of it.
on_screen() {
    local w
    w=$(probe frame | sed 's/[a-z]*=//g; s/,/ /g')
    read -r left top right bottom wl wt wr wb <<<"$w"
    [ "$left" -ge "$wl" ] && [ "$top" -ge "$wt" ] && [ "$right" -le "$wr" ] && [ "$bottom" -le "$wb" ]
}
specified_title() {
    title | grep -qE '^Orvel Ventra tester 4\.00  \(D-[0-9]+\) \(F-[A-Z]*\)  \(SP: [AD] [0-9], [0-9]+, [NOE], [78], [12]\) {10}\(.*\) {18}T:.  R:.$'
}
strip_marks() { strip_painted last | grep -oE 'T:.  R:.$'; }
title_marks() { title | grep -oE 'T:.  R:.$'; }
marks_agree() { [ -n "$(strip_marks)" ] && [ "$(strip_marks)" = "$(title_marks)" ]; }
# The strip as the window is now: the port's state and both marks, whole, inside the client area.
strip_holds() {  # what
    wait_until 10 grid_whole || die "$1: the client area does not hold the grid and the strip: $(probe grid)"
    wait_until 10 strip_says '^COM1 started +T:.  R:.$' || die "$1: the strip: '$(strip_painted last)'"
    specified_title || die "$1: the title is not the status line: $(title)"
}
finish() {  # what
    command 40001
    await_exit "File > Exit ($1)"
}

# ---- The text size in points, at either DPI ------------------------------------------------------------
# DPI, the text size remembered ("-": none), the row's points it opens with.
cases=(
    "96 - 12"
    "192 - 12"
    "96 24 24"
    "192 15 15"
    "192 6 12"
    "96 6 12"
)
for row in "${cases[@]}"; do
    read -r at remembered opens <<<"$row"
    what="$at DPI, text-size ${remembered/-/not given}"
    dpi "$at"
    if [ "$remembered" = - ]; then settings; else settings "text-size=$remembered"; fi
    start_tester_traced "$work/paints" --start
    [ "$(grid_value dpi)" = "$at" ] || die "$what: not at $at DPI: $(probe grid)"
    rows_of "$opens" "$at" || die "$what: rows of $opens points are $(row_pixels "$opens" "$at") pixels: $(probe grid)"
    on_screen || die "$what: the window is not on the screen: $(probe frame)"
    strip_holds "$what"
    finish "$what"
    [ "$(value_of text-size)" = "$opens" ] || die "$what: text-size written $(value_of text-size), not $opens"
    echo "$what: rows of $(row_pixels "$opens" "$at") pixels, $opens points, written back ok"
done

# ---- Dragged to its narrowest at 192 DPI, opened at 96 -------------------------------------------------
# The strip and its marks stay whole at the least width; the size so remembered is below a
# readable one, and the window opens at 96 DPI readable, not at its pixels' worth.
dpi 192
settings
start_tester_traced "$work/paints" --start
probe narrowest || die "the window could not be made its narrowest"
rows_below() { [ "$(cell_height)" -lt "$1" ]; }
wait_until 10 rows_below "$(($(row_pixels 12 192) - 1))" || die "the narrowest window kept its text size: $(probe grid)"
strip_holds "the narrowest at 192 DPI"
narrow=$(probe grid)
finish "the narrowest at 192 DPI"
small=$(value_of text-size)
[ "${small:-99}" -lt 12 ] || die "the narrowest window remembered text-size $small"
dpi 96
start_tester_traced "$work/paints" --start
rows_of 12 96 || die "remembered at $small points, opened at 96 DPI with rows of $(cell_height) pixels"
strip_holds "after the narrowest, at 96 DPI"
finish "after the narrowest, at 96 DPI"
echo "narrowest at 192 DPI ($narrow): text-size=$small remembered, opened at 96 DPI with rows of 16 pixels ok"

# ---- A place remembered off this screen ------------------------------------------------------------------
for at in 96 192; do
    dpi "$at"
    settings window-left=2500 window-top=1550 text-size=12
    start_tester_traced "$work/paints" --start
    on_screen || die "remembered at 2500,1550, at $at DPI: $(probe frame)"
    strip_holds "a place off the screen at $at DPI"
    finish "a place off the screen at $at DPI"
    echo "a place off the screen at $at DPI: opened on it ok"
done

# ---- Maximized at 192 DPI; the marks as the title has them ---------------------------------------------
dpi 192
settings
start_tester_traced "$work/paints" --start
before=$(probe grid)
probe maximize || die "Maximize not posted"
grid_changed() { [ "$(probe grid)" != "$before" ]; }
wait_until 10 grid_changed || die "Maximize changed nothing: $before"
strip_holds "maximized at 192 DPI"
# The marks follow the polling: each shows both its states.
sleep 3
shown=$(strip_painted all)
for mark in 'T:\*' 'T:0' 'R:\*' 'R:0'; do
    grep -qE "$mark" <<<"$shown" || die "the strip never showed $mark: $(tail -3 <<<"$shown")"
done
# With the device silent, R stands still and T flips with each request: strip and title agree.
kill -STOP "$sim_pid"
wait_until 15 marks_agree || die "the strip's marks '$(strip_marks)' against the title's '$(title_marks)'"
kill -CONT "$sim_pid"
finish "maximized at 192 DPI"
echo "maximized at 192 DPI: the strip whole, its marks the title's ok"
echo "kit window ok"
