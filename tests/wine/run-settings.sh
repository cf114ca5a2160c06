#!/usr/bin/env bash
# ventra-tester.exe's settings file under Wine, in a folder as the zip unpacks it (the .exe and
# the shipped ventra-tester.ini), started bare: the field kit is on; the client area holds
# the grid's 30 rows and the status strip at 96, 144 and 192 DPI (Wine's LogPixels); settings
# chosen are written as they change, and after a restart show in the title and the menu's
# check marks. The capture log's remembered folder that is gone is named and offered to be
# made; the Save dialog then opens in it with a name of the date and the port. A folder that
# cannot be written keeps the settings in %APPDATA%. A table of bad lines: each told, the
# defaults for their keys, every line kept; a remembered COM port the system does not have:
# --start starts nothing and says so.
# Usage: run-settings.sh TESTER COMMAND PROBE MENU-CHECK INI
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
built_tester=$1 command_exe=$2 probe_exe=$3 menu_check_exe=$4 shipped_ini=$5

wine_setup
kit=$work/kit
# A folder made read-only is made writable again before lib.sh removes it.
trap 'chattr -i "$kit" 2>/dev/null; chmod u+w "$kit" 2>/dev/null; cleanup' EXIT
windows_unmanaged
display_start
sim_start --frozen
ports_map

mkdir -p "$kit"
cp "$built_tester" "$kit/ventra-tester.exe"
cp "$shipped_ini" "$kit/ventra-tester.ini"
tester_exe=$kit/ventra-tester.exe
ini=$kit/ventra-tester.ini

# The display's DPI for the processes started after it: Wine 8 reads HKCU\Control Panel\Desktop
# LogPixels (HKCC\Software\Fonts LogPixels where that is not set) as each process starts.
dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 || die "reg add LogPixels"
}
# The kit's cell, and the 80 columns and 30 rows with the status strip under them (31) in
# the client area.
grid_holds() {  # dpi what
    local grid rows columns
    grid=$(probe grid) || die "$2: $grid"
    grep -qF " dpi=$1" <<<"$grid" || die "$2: not at $1 DPI: $grid"
    rows=$(sed -n 's/.* rows=\([0-9]*\).*/\1/p' <<<"$grid")
    columns=$(sed -n 's/.* columns=\([0-9]*\).*/\1/p' <<<"$grid")
    if [ "${rows:-0}" -lt 31 ] || [ "${columns:-0}" -lt 80 ]; then
        die "$2: the client area holds $columns x $rows cells: $grid"
    fi
    echo "$2: $grid"
}
cell_height() { probe grid | sed -n 's/^cell=[0-9]*x\([0-9]*\) .*/\1/p'; }
has_value() {  # file key=value
    tr -d '\r' <"$1" | grep -qxF -- "$2" || die "${1##*/} has no line $2: $(tr -d '\r' <"$1")"
}
box_has() { probe box | grep -qF -- "$1"; }
# The file as it was is where it stood, byte for byte: the program only added lines after it.
kept() {  # before after
    cmp -s <(head -c "$(stat -c %s "$1")" "$2") "$1" || die "lines were not kept: $(diff <(tr -d '\r' <"$1") <(tr -d '\r' <"$2"))"
    [ "$(grep -c $'\r$' "$2")" = "$(wc -l <"$2")" ] || die "a line without its CR LF: $(cat -A "$2")"
}

# ---- The zip's folder started bare, at 96 DPI (a new prefix's) --------------------------------------
logs=$work/logs/site
printf 'log-folder=%s\r\n' "$(windows_path "$logs")" >>"$ini"
cp "$ini" "$work/shipped"
start_tester
wait_until 10 title_has "(D-0) (F-CV)  (SP: D 1, 9600, N, 8, 1)" || die "title at start-up: $(title)"
probe key 113 || die "F2 not posted"
wait_until 10 probe stats >/dev/null || die "F2 opened no Statistics window: the kit is off"
probe stats-key 27 || die "Esc not posted"
grid_holds 96 "the zip's folder at 96 DPI"
[ "$(cell_height)" = 16 ] || die "the cell at 96 DPI is not 16 pixels high: $(probe grid)"
for id in 40018 40026 40021 40032 40040 40055; do command "$id"; done
wait_until 10 title_has "(D-0) (F-ST)  (SP: D 1, 2400, E, 8, 2)" || die "title after the choices: $(title)"
wait_until 10 bash -c "tr -d '\r' <'$ini' | grep -qx 'sequence-numbers=yes'" || die "not written as they changed: $(cat "$ini")"
echo "kit on, settings written as they change"

# The remembered log folder is gone: named with the reason, and made when asked.
command 40101
wait_until 10 box_has 'Create it?' || die "no offer to make the log folder: $(probe box)"
box_has "The log folder $(windows_path "$logs") cannot be opened: " || die "the folder is not named: $(probe box)"
probe box-press yes || die "Yes not pressed"
wait_until 20 box_has 'caption: Capture Log (appends)' || die "no Save dialog: $(probe box)"
[ -d "$logs" ] || die "the log folder was not made"
box_has "$(date +%Y-%m-%d)_COM1.log" || die "no name of the date and the port: $(probe box)"
probe box-press cancel || die "Cancel not pressed"
wait_until 10 bash -c "! wine '$probe_exe' box >/dev/null 2>&1" || die "the Save dialog did not close"
echo "log folder made, Save dialog there with $(date +%Y-%m-%d)_COM1.log"

command 40001
await_exit "File > Exit"
kept "$work/shipped" "$ini"
for line in baud=2400 parity=even stop-bits=2 device=3 function=stored-totals sequence-numbers=yes text-size=12; do
    has_value "$ini" "$line"
done
[ "$(ls "$kit")" = "$(printf 'ventra-tester.exe\nventra-tester.ini')" ] || die "the folder holds: $(ls "$kit")"
# The check marks, from the file the program wrote (the menu is read in the process that made it).
cp "$menu_check_exe" "$kit/"
marks=(40007 40018 40021 40023 40026 40055 40032 40040)
wine "$kit/${menu_check_exe##*/}" "$built_tester" kit "${marks[@]}" 2>/dev/null | tr -d '\r' >"$work/marks"
grep -qx 'kit menu ok' "$work/marks" || die "the check marks: $(cat "$work/marks")"
rm "$kit/${menu_check_exe##*/}"
echo "written at exit, every line kept; check marks ok"

# ---- Started again at 144 DPI, the folder read-only: remembered, then kept in %APPDATA% -----------------
dpi 144
cp "$ini" "$work/before-read-only"
read_only=0
chmod a-w "$kit"
if touch "$kit/probe" 2>/dev/null; then
    # Root writes anyway: a folder no one may change.
    rm -f "$kit/probe"
    if chattr +i "$kit" 2>/dev/null && ! touch "$kit/probe" 2>/dev/null; then read_only=1; fi
else
    read_only=1
fi
start_tester
wait_until 10 title_has "(D-0) (F-ST)  (SP: D 1, 2400, E, 8, 2)" || die "the settings were not remembered: $(title)"
grid_holds 144 "remembered at 144 DPI"
[ "$(cell_height)" = 24 ] || die "the remembered 12 points are not rows of 24 pixels at 144 DPI: $(probe grid)"
command 40019
wait_until 10 title_has "(SP: D 1, 1200, E, 8, 2)" || die "title after 1200: $(title) $(probe box)"
command 40001
await_exit "File > Exit at 144 DPI"
chattr -i "$kit" 2>/dev/null
chmod u+w "$kit"
if [ "$read_only" = 1 ]; then
    appdata=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"Ventra tester"/ventra-tester.ini)
    [ -f "$appdata" ] || die "nothing written to %APPDATA%\\Ventra tester"
    has_value "$appdata" baud=1200
    cmp -s "$ini" "$work/before-read-only" || die "the file in the read-only folder changed"
    kept "$work/shipped" "$appdata"
    echo "read-only folder: the settings kept in %APPDATA%"
else
    echo "read-only folder: skipped (no folder here that this user cannot write)"
fi

# ---- A table of bad lines, and a remembered COM port the system does not have, at 192 DPI ----------------
dpi 192
# The port is looked up among Wine's device names, not opened, so COM2 (a folder) would look
# there: the port remembered is one that no mapping names (Wine gives the host's own serial
# devices the numbers left free from COM3 up).
gone=""
for n in 9 8 7 6 5 4 3; do
    if [ ! -L "$WINEPREFIX/dosdevices/com$n" ]; then
        gone=$n
        break
    fi
done
[ -n "$gone" ] || die "every COM port from 3 to 9 is mapped here: $(ls -l "$WINEPREFIX/dosdevices")"
bad=(
    'colour=red|unknown key "colour"'
    'baud=12345|baud "12345" is not 9600, 4800, 2400 or 1200'
    'parity=mark|parity "mark" is not none, odd or even'
    'device=10|device "10" is not a number from 0 to 9'
    'sequence-numbers|"sequence-numbers" is not key=value'
    $'stop-bits=2\x01|not text (a control byte, 0x01)'
    'text-size=200|text-size "200" is not a number from 6 to 96'
)
{
    printf '; a site\r\nkit=on\r\n'
    for row in "${bad[@]}"; do printf '%s\r\n' "${row%%|*}"; done
    printf 'com=%s\r\ndata-bits=7\r\n' "$gone"
} >"$ini"
cp "$ini" "$work/bad"
start_tester --start
wait_until 10 box_has 'Lines of the settings file are ignored, and kept as they are:' || die "no message: $(probe box)"
box_has "$(windows_path "$ini")" || die "the message does not name the file: $(probe box)"
number=3
for row in "${bad[@]}"; do
    box_has "line $number: ${row#*|}" || die "no 'line $number: ${row#*|}': $(probe box)"
    number=$((number + 1))
done
probe box-ok || die "OK not pressed"
wait_until 10 box_has "The remembered COM $gone cannot be opened: no port is started." || die "no message for COM $gone: $(probe box)"
box_has "COM$gone: " || die "the reason is not given: $(probe box)"
said=$(probe box | tr -d '\r' | grep -F "COM$gone: ")
probe box-ok || die "OK not pressed"
wait_until 10 title_has "(SP: D $gone, 9600, N, 7, 1)" || die "defaults for the bad lines, no port started: $(title)"
grid_holds 192 "bad lines at 192 DPI"
command 40030
command 40001
await_exit "File > Exit after the bad lines"
kept "$work/bad" "$ini"
has_value "$ini" device=1
echo "bad lines told and kept; remembered COM $gone not started ($said)"
echo "settings ok"
