#!/usr/bin/env bash
# ventra-tester.exe as a whole under Wine on a virtual display, driven by posted commands,
# against ventra-sim on COM1. Usage: run-program.sh TESTER COMMAND PROBE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
tester_exe=$1 command_exe=$2 probe_exe=$3

wine_setup
windows_unmanaged
display_start
# Meter Totals is asked only to hang the line up (see "hang-up" below).
sim_start --fault hangup:1 --fault-command M
ports_map

# The trace line of the n-th request (1-based), or nothing.
request() { requests | sed -n "${1}p"; }
request_count() { requests | wc -l; }
# Waits for a request after the first $1 that matches the pattern; prints its number.
request_after() {  # count pattern
    local found
    found=$(requests | awk -v skip="$1" -v pattern="$2" 'NR > skip && $0 ~ pattern { print NR; exit }')
    [ -n "$found" ] && echo "$found"
}
await_request() {  # count pattern what
    wait_until 20 request_after "$1" "$2" >/dev/null || { requests | tail -5; die "no request: $3"; }
    request_after "$1" "$2"
}
# Ends when the tester's process has ended; prints how long that took after the call (in
# place of lib.sh's await_exit).
await_exit() {  # what
    local start status
    start=$(date +%s%N)
    wait_until 10 bash -c "! kill -0 $tester_pid 2>/dev/null" || die "$1: the process did not end"
    wait "$tester_pid"
    status=$?
    echo "$1: process ended after $((($(date +%s%N) - start) / 1000000)) ms with exit code $status"
    [ "$status" -eq 0 ] || die "$1: exit code $status"
}

start_tester

# Right after start-up the title is the status line with every default and this build's date.
build_date=$(grep -a -o 'ZEPT   3.00  [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]\{4\}' "$tester_exe" | head -1 | cut -c14-)
expected="Orvel Ventra tester 4.00  (D-0) (F-CV)  (SP: D 1, 9600, N, 8, 1)          ($build_date)                  T:*  R:*"
wait_until 10 title_has "Orvel Ventra tester 4.00" || die "no status line in the title"
[ "$(title)" = "$expected" ] || die "title after start-up is '$(title)', not '$expected'"
echo "start-up title ok"

probe window || die "main window attributes"
command 40002
wait_until 10 probe about >/dev/null || { probe about; die "About window"; }

# START SERIAL PORT: the first request is Current Volume for pump index 00 at address 00.
command 40024
# The request is looked for on every try, not once when the wait starts.
wait_until 20 request_after 0 "cmd=" >/dev/null || die "no request reached the simulator"
first=$(frame_hex 0 V " 000 001 002 003 004 005 006 007")
request 1 | grep -q "addr=00 cmd=V .*hex=$first " || die "first request is not '$first': $(request 1)"
echo "first request ok"
wait_until 10 title_has "(D-0) (F-CV)  (SP: A 1, 9600, N, 8, 1)" || die "title after START: $(title)"
# Both indicators flip as requests go out and replies come in.
seen=""
flips() {
    local t
    t=$(title)
    seen="$seen ${t: -9}"
    for state in "T:*" "T:0" "R:*" "R:0"; do grep -qF -- "$state" <<<"$seen" || return 1; done
}
wait_until 20 flips || die "T and R did not both flip: $seen"
echo "activity indicators ok"

# Device, Function and BANK INCREMENT change what the simulator is asked next.
n=$(request_count)
command 40032
n=$(await_request "$n" "addr=03 cmd=V" "Current Volume at address 03") || exit 1
wait_until 10 title_has "(D-3) (F-CV)" || die "title after Device 3: $(title)"
command 40040
n=$(await_request "$n" "addr=03 cmd=T" "Stored Totals at address 03") || exit 1
wait_until 10 title_has "(F-ST)" || die "title after Stored Totals: $(title)"
command 40044
n=$(await_request "$n" "addr=03 cmd=T .*080 081 082 083 084 085 086 087" "Stored Totals for pump index 08 after BANK INCREMENT") || exit 1
echo "device, function and bank ok"

# Price: the status request, then the price request.
command 40045
n=$(await_request "$n" "cmd=Z " "Price status request") || exit 1
n=$(await_request "$n" "cmd=P " "price request after the status request") || exit 1
echo "price ok"

# A dispenser type goes to address 00 once; then polling goes back to Price.
command 40046
n=$(await_request "$n" "addr=00 cmd=O .*GilbarcoCL" "dispenser type to address 00") || exit 1
next=$(await_request "$n" "cmd=" "request after the dispenser type") || exit 1
request "$next" | grep -q "cmd=Z " || die "after the dispenser type: $(request "$next")"
n=$next
echo "dispenser type ok"

# COM 2 cannot be opened: the "Error" box, while the program goes on. Started bare, the box
# has the fixed text alone.
command 40039
command 40008
command 40024
wait_until 20 probe box >/dev/null || die "no message box"
box=$(probe box)
grep -qx "caption: Error" <<<"$box" || die "message box caption: $box"
grep -qx "text: Unable to open the port" <<<"$box" || die "message box text: $box"
grep -q "COM2" <<<"$box" && die "the bare program's box says more than the fixed text: $box"
echo "message box ok"

# While it is open: the main window answers, typed characters are taken, nothing spins
# (a wait for the gate by its own holder would hold a core at 100%).
for code in 65 66 67; do probe char "$code" || die "WM_CHAR not posted"; done
probe ping || die "the main window does not answer while the message box is open"
ticks() { awk '{print $14 + $15}' "/proc/$tester_pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks); sleep 2; after=$(ticks)
cpu=$(((after - before) * 100 / (2 * hz)))
echo "CPU while the message box is open: $cpu%"
[ "$cpu" -lt 50 ] || die "the program spins while the message box is open ($cpu% CPU)"
probe ping || die "the main window stopped answering"
# The port that did not open is no started port, then or after: nothing is sent on it, so
# no request times out and no view repaints the top-left cells of the grid meanwhile.
read -r cx cy _ _ fw fh < <(probe geometry)
region="$((17 * fw))x$((11 * fh))+$cx+$cy"
snapshot() { import -window root -crop "$region" "$work/region-$1.ppm" 2>/dev/null; }
# What the box's coming left to repaint may come late on a busy machine: the grid is taken once
# two snapshots half a second apart agree (a grid repainted by time-outs every second would not
# stay so for the three seconds after).
snapshot first
settled() {
    sleep 0.5
    snapshot now
    cmp -s "$work/region-first.ppm" "$work/region-now.ppm" && return 0
    mv "$work/region-now.ppm" "$work/region-first.ppm"
    return 1
}
wait_until 10 settled || die "the grid keeps changing with no port started"
sleep 3
snapshot now
cmp -s "$work/region-first.ppm" "$work/region-now.ppm" || die "the grid changed with no port started"

# After OK: no port started (D), T and R stand still.
probe box-ok || die "no OK to press"
wait_until 10 bash -c "! wine '$probe_exe' box >/dev/null 2>&1" || die "the message box did not close"
wait_until 10 title_has "(SP: D 2, 9600, N, 8, 1)" || die "title after COM 2: $(title)"
indicators=$(title | grep -oE 'T:.  R:.')
sleep 3
[ "$(title | grep -oE 'T:.  R:.')" = "$indicators" ] || die "T or R flipped with no port started: $(title)"
r_before=$(title | grep -o 'R:.')
echo "no port started ok"

# COM 1 again brings the replies back.
n=$(request_count)
command 40007
command 40024
await_request "$n" "cmd=" "request on COM 1 again" >/dev/null || exit 1
r_flip() { [ "$(title | grep -o 'R:.')" != "$r_before" ]; }
wait_until 20 r_flip || die "no reply came back on COM 1"
echo "COM 1 again ok"

# The line hangs up (the simulator's hangup fault answers Meter Totals): Wine's handle stays
# dead, requests time out. START SERIAL PORT finds the port refusing its settings, closes
# it, opens it afresh, and replies come back.
n=$(request_count)
command 40057
wait_until 20 grep -q 'note hangup' "$trace" || die "the line did not hang up"
wait_until 10 grep -q 'note line-up' "$trace" || die "the simulator's side did not come back"
command 40039
r_before=$(title | grep -o 'R:.')
sleep 3
[ "$(title | grep -o 'R:.')" = "$r_before" ] || die "R flipped on a hung-up line"
# Started bare, a cell whose exchanges time out is painted as it always was: no grey.
[[ $(cell_colours 0) == "black "[1-9]*" grey 0" ]] || die "the bare program painted in grey: $(cell_colours 0)"
n=$(request_count)
command 40024
await_request "$n" "cmd=V" "request after START SERIAL PORT on the hung-up line" >/dev/null || exit 1
wait_until 20 r_flip || die "no reply after START SERIAL PORT on the hung-up line"
probe box >/dev/null 2>&1 && die "a message box after START SERIAL PORT on the hung-up line: $(probe box)"
echo "hang-up then START SERIAL PORT ok"

# File > Exit ends the process with 0.
command 40001
await_exit "File > Exit"

# Closing the window does the same.
start_tester
probe close || die "could not close the window"
await_exit "close"

# Started bare, the program has made no settings file, beside it or in %APPDATA%.
[ -e "$(dirname "$tester_exe")/ventra-tester.ini" ] && die "a ventra-tester.ini beside the .exe"
ls "$(dirname "$tester_exe")"/ventra-tester.ini.* >/dev/null 2>&1 && die "a temporary file beside the .exe"
find "$WINEPREFIX/drive_c/users" -iname 'Ventra tester' | grep -q . && die "a settings folder in %APPDATA%"
echo "program ok"
