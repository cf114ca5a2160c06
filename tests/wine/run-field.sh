#!/usr/bin/env bash
# ventra-tester.exe's field kit under Wine, against ventra-sim on COM1 (the simulator on a
# link that a restart keeps): the capture log of --log against the simulator's trace with
# faults, its replay, the Statistics window, the Line window held against the log with
# noise, echoes, lost replies and hang-ups, Send Request... with a refused question and an
# accepted one, the Pumps window on a pump whose hose stopped counting, the line coming back
# by itself (the status strip's words, as the program painted them, and the grey cells),
# refused pumps and stale cells, and a START SERIAL PORT on a port that is not there.
# Usage: run-field.sh TESTER COMMAND PROBE COMPARE ARTIFACTS
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
tester_exe=$1 command_exe=$2 probe_exe=$3 compare=$4 artifacts=${5:-}
[ -x "$compare" ] || { echo "capture comparison tool not found ('$compare'): skipped"; exit 77; }

wine_setup
windows_unmanaged
display_start
paints_traced
link=$work/com1
sim_pid=""

# ventra-sim on $link with its trace in $1; COM1 is the link, so a new simulator on it is
# the same port to the tester.
sim_on_link() {  # trace options...
    trace=$1
    shift
    rm -f "$work/sim.out"
    "$VENTRA_SIM" --link "$link" --trace "$trace" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    wait_until 10 grep -q '^PTY ' "$work/sim.out" || { cat "$work/sim.err" >&2; die "ventra-sim did not start"; }
}
sim_stop() {
    [ -n "$sim_pid" ] || return 0
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
}

count() { grep -c -- "$1" "$2" 2>/dev/null || true; }

sim_on_link "$work/trace" --frozen --seed 5 --fault lost:0.1 --fault noise:0.2 --fault nocheck:0.1 --fault controls:0.2 \
    --fault trailing:0.2 --fault hangup:0.04
sim_pty=$link
ports_map

# ---- The capture log ---------------------------------------------------------------------------
log=$work/site.log
echo "an older capture" >"$log"  # appended to, never cut
start_tester --log "$(windows_path "$log")" --start
wait_until 120 bash -c "[ \$(grep -c ' rx ' '$log') -ge 16 ] && grep -q ' timeout ' '$log' && grep -q 'check=bad' '$log' &&
    grep -q ' note discarded bytes=' '$log' && grep -q ' note line-up ' '$log'" ||
    die "the log did not fill: $(count ' rx ' "$log") replies; $(tail -3 "$log")"
# Price: the price request goes out in the same step that completes the status reply.
command 40045
wait_until 60 bash -c "[ \$(grep -c ' rx addr=00 cmd=P ' '$log') -ge 3 ]" || die "no Price replies in the log"
echo "capture log filling ok"

command 40001
await_exit "File > Exit"
sim_stop
head -1 "$log" | grep -qx "an older capture" || die "the log was not appended to"
sed -n 2p "$log" | grep -qE '^0\.000000 note start program=ventra-tester version=4\.00 time=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2} com=1 path=COM1 baud=9600 ' ||
    die "start note: $(sed -n 2p "$log")"
grep -qE ' note start-serial-port com=1 path=COM1 .* result=ok$' "$log" || die "no START SERIAL PORT note"
grep -qE ' note function=price$' "$log" || die "no note of the function chosen"
grep -qE ' note line-down path=COM1$' "$log" || die "no note of the line going down"
# By key: a new column brings a new key anywhere in the line.
address_summary=$(grep -E ' summary .* addr=00$' "$log")
for key in requests replies timeouts check-bad; do
    grep -qE " $key=[0-9]+ " <<<"$address_summary" || die "no $key= in the summary for address 00: $address_summary"
done
sed -i 1d "$log"
if ! "$compare" log "$work/trace" "$log"; then
    # The evidence outlives the throw-away folder: the two captures, to be read.
    [ -n "$artifacts" ] && mkdir -p "$artifacts/wine-field" && cp "$work/trace" "$log" "$artifacts/wine-field/"
    die "the log differs from the simulator's trace${artifacts:+ (both kept in $artifacts/wine-field)}"
fi
echo "capture log against the trace ok: $(count ' rx ' "$log") replies, $(count ' timeout ' "$log") time-outs, $(count ' note line-up ' "$log") hang-ups"

# ---- The office: the site's log replayed, its new log split by day -----------------------------
sim_on_link "$work/replay-trace" --replay "$log"
# Kept split by day: the file is named from again.log with the date it began.
start_tester --log "$(windows_path "$work/again.log")" --log-split day --start
wait_until 10 bash -c "ls '$work'/again-????-??-??.log" >/dev/null 2>&1 || die "no again-DATE.log: $(ls "$work")"
days=("$work"/again-????-??-??.log)
again=${days[0]}
wait_until 60 bash -c "[ \$(grep -c ' rx ' '$again') -ge 12 ]" || die "the replay did not answer"
command 40001
await_exit "File > Exit after the replay"
sim_stop
[ -e "$work/again.log" ] && die "--log-split day wrote FILE itself"
"$compare" replayed "$log" "$again" || die "the replay answered what was never recorded"
grep -q 'unmatched' "$work/replay-trace" && die "a request of the same polling was unmatched"
echo "replay ok"

# ---- The Statistics window ------------------------------------------------------------------------
sim_on_link "$work/stats-trace" --fault lost:0.3
log=$work/stats.log
start_tester --log "$(windows_path "$log")" --start
wait_until 60 bash -c "[ \$(grep -c ' rx ' '$log') -ge 3 ]" || die "no replies in the log"
# F2 (the accelerator) opens it; the page is the terminal's, its last line the log.
probe key 113 || die "F2 not posted"
wait_until 10 probe stats >/dev/null || die "F2 did not open the Statistics window"
page=$(probe stats)
# Read as an operator reads it: a figure by its row's name and its column's heading.
read_page="$here/../support/stats_page.py"
figures() {  # row column...
    probe stats >"$work/page"
    python3 "$read_page" "$work/page" "$@" | tr '\n' ' ' | sed 's/ $//'
}
# Every column of the program's table, by its heading (the field named so in --list columns).
mapfile -t headings < <(wine "$tester_exe" --list columns 2>/dev/null | tr -d '\r' |
    awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "heading") f = i; next } { print $f }')
[ ${#headings[@]} -gt 0 ] || die "ventra-tester.exe --list columns printed no column"
columns=$(python3 "$read_page" <(printf '%s\n' "$page") --columns | tr '\n' ',')
for column in "${headings[@]}"; do
    [[ ",$columns" == *",$column,"* ]] || die "no column $column in the window: $page"
done
grep -q 'Too narrow for' <<<"$page" && die "a column left out of the window: $page"
grep -qF "Log: $(windows_path "$log")" <<<"$page" || die "the last line does not name the log: $page"
# Its counts follow the polling and are the log's lines (the summary's counts): the window and
# the log change in the same step, and the counts only grow, so every figure it shows lies
# between what the log held just before the window was read and just after, however long the
# read takes. The simulator is paused so that every exchange is a time-out (a reply it was
# sending may be cut: this log is not held against the simulator's trace).
kill -STOP "$sim_pid"
log_counts() {
    echo "$(count ' tx ' "$log") $(count ' rx ' "$log") $(count ' timeout ' "$log") $(count 'check=bad' "$log")"
}
before=$(log_counts)
shown=$(figures All Requests Replies Time-outs "Bad check")
after=$(log_counts)
read -r -a low <<<"$before"
read -r -a high <<<"$after"
read -r -a values <<<"$shown"
[ ${#values[@]} -eq 4 ] || die "no All row in the window: $(probe stats)"
for i in 0 1 2 3; do
    [[ ${values[$i]} =~ ^[0-9]+$ ]] || die "the window shows '$shown' (requests replies time-outs bad)"
    if [ "${values[$i]}" -lt "${low[$i]}" ] || [ "${values[$i]}" -gt "${high[$i]}" ]; then
        die "the window shows '$shown' where the log had '$before', then '$after' (requests replies time-outs bad)"
    fi
done
matched=$shown
echo "Statistics window (F2) counts $matched ok"
first=$matched
followed() { [ "$(figures All Requests)" -gt "${first%% *}" ]; }
wait_until 30 followed || die "the window did not follow the polling"
kill -CONT "$sim_pid"
probe stats-key 27 || die "Esc not posted"
wait_until 10 bash -c "! wine '$probe_exe' stats >/dev/null 2>&1" || die "Esc did not close the Statistics window"
command 40102
wait_until 10 probe stats >/dev/null || die "File > Statistics did not open the window"
# File > Capture Log... while a log is kept stops it, with its summary; the window says so.
command 40101
stopped() { probe stats | grep -qF "Log STOPPED (closed from the menu): $(windows_path "$log")"; }
wait_until 10 stopped || die "the window does not say that the log stopped: $(probe stats | tail -1)"
probe key 113 || die "F2 not posted"
wait_until 10 bash -c "! wine '$probe_exe' stats >/dev/null 2>&1" || die "F2 did not close the Statistics window"
echo "Statistics window by menu, Esc and F2, the log stopped from the menu ok"

command 40001
await_exit "File > Exit after the Statistics window"
sim_stop
overall=$(grep ' summary requests=' "$log" | grep -v ' addr=')
key_of() { sed -n "s/.* $1=\([0-9]*\).*/\1/p" <<<"$overall"; }
summary="$(key_of requests) $(key_of replies) $(key_of timeouts) $(key_of check-bad)"
[ "$summary" = "$(log_counts)" ] || die "the summary '$summary' against the log's lines '$(log_counts)'"

# ---- The Line window (File > Line, F3) ----------------------------------------------------------
sim_on_link "$work/line-trace" --seed 6 --fault lost:0.1 --fault hangup:0.08 --fault noise:0.3 --fault echo:0.3
log=$work/line.log
start_tester --log "$(windows_path "$log")" --start
every_kind() {
    grep -qs ' note echo ' "$log" && grep -qs ' note discarded ' "$log" && grep -qs ' timeout ' "$log" &&
        grep -qs ' note line-up ' "$log" && grep -qs ' rx .* check=ok ' "$log"
}
wait_until 90 every_kind || die "the log lacks an echo, a discard, a time-out or a line that came back"
probe key 114 || die "F3 not posted"
wait_until 10 probe line >/dev/null || die "F3 did not open the Line window"
probe line-key 32 || die "Space not posted"
paused() { probe line | grep -q '^ Line: PAUSED'; }
wait_until 10 paused || die "Space did not pause the Line window: $(probe line | head -1)"
read -r total kept < <(probe line | sed -n 's/.* | \([0-9]*\) events, the latest \([0-9]*\) kept.*/\1 \2/p')
[ -n "$total" ] || die "no count of events in the Line window"
captures=$work/line-captures
mkdir -p "$captures"
probe line >"$captures/$((total - 1))"
probe line-key 36 || die "Home not posted"
top_selected() { probe line | sed -n 3p | grep -q '^>'; }
wait_until 10 top_selected || die "Home did not select the top entry"
selected=$((total - kept))
probe line >"$captures/$selected"
rows=$((30 - 2))  # the window's page: 30 lines, two of them its heading
while [ "$selected" -lt $((total - 1)) ]; do
    before=$selected
    selected=$((selected + rows - 1))
    [ "$selected" -gt $((total - 1)) ] && selected=$((total - 1))
    probe line-key 34 || die "PgDn not posted"
    moved() { ! probe line | diff -q - "$captures/$before" >/dev/null; }
    wait_until 10 moved || die "PgDn did not move the selection"
    probe line >"$captures/$selected"
done
wine "$tester_exe" --list verdicts 2>/dev/null | tr -d '\r' >"$work/verdicts" || die "ventra-tester.exe --list verdicts failed"
python3 "$here/../support/line_page.py" "$log" "$captures" "$total" "$kept" "$work/verdicts" ||
    die "the Line window and the log differ"
probe line-key 32 || die "Space not posted"
live() { probe line | grep -q '^ Line: live'; }
wait_until 10 live || die "Space did not make the Line window live again"
probe line-key 27 || die "Esc not posted"
wait_until 10 bash -c "! wine '$probe_exe' line >/dev/null 2>&1" || die "Esc did not close the Line window"
echo "Line window against the log: $total events, $kept kept, paused, scrolled, live again ok"

# ---- Device > Send Request... --------------------------------------------------------------------
# A simulator without faults on the same link: the tester opens it again by itself.
sim_stop
sim_on_link "$work/send-trace" --frozen
wait_until 20 grep -q ' rx ' "$work/send-trace" || die "polling did not come back on the new simulator"
command 40104
wait_until 10 probe send >/dev/null || die "Device > Send Request... opened no window"
probe send-set 201 03 || die "the address not set"
probe send-set 202 R || die "the letter not set"
probe send-set 203 "" || die "the payload not set"
frame_shown() { probe send | grep -q '^frame: Frame   3A 30 33 52 04 0D .*R Reset Totals: .*Payload for R: none'; }
wait_until 10 frame_shown || die "the frame is not shown: $(probe send | grep '^frame')"
probe send-button 1 || die "Send not pressed"
wait_until 10 bash -c "wine '$probe_exe' box 2>/dev/null | tr -d '\r' | grep -q 'Send it to address 03?'" ||
    die "no question before Reset Totals: $(probe box)"
probe box | grep -q 'Reset Totals' || die "the question does not name Reset Totals: $(probe box)"
probe box-button 7 || die "No not pressed"
wait_until 10 bash -c "wine '$probe_exe' send 2>/dev/null | grep -q '^result: Not sent\.'" || die "no 'Not sent.': $(probe send)"
sleep 1
grep -q 'note reset-totals' "$work/send-trace" && die "Reset Totals sent though No was the answer"
probe send-button 1 || die "Send not pressed"
wait_until 10 probe box >/dev/null || die "no question the second time"
probe box-button 6 || die "Yes not pressed"
replied() { probe send | grep -q '^result: Sent    3A 30 33 52 04 0D  Reply   3A 30 33 52 30 04 5D .*Reply, check byte ok, '; }
wait_until 20 replied || die "no reply shown: $(probe send | grep '^result')"
grep -q 'note reset-totals addr=03' "$work/send-trace" || die "the device did not reset its totals"
probe send-button 2 || die "Close not pressed"
wait_until 10 bash -c "! wine '$probe_exe' send >/dev/null 2>&1" || die "Close did not close the window"
command 40001
await_exit "File > Exit after Send Request"
sim_stop
grep -qE ' tx addr=03 cmd=R .* hex=3A 30 33 52 04 0D ' "$log" || die "the hand-made request is not in the log"
grep -qE ' rx addr=03 cmd=R .* check=ok ' "$log" || die "its reply is not in the log"
echo "Send Request: No sent nothing, Yes sent it, its reply shown and logged ok"

# ---- Device > Pumps (F4) --------------------------------------------------------------------------
# P# 02 of address 00 flows with a hose that has stopped counting: the Pumps window shows it
# flowing, its sale under way; Enter shows its story, Esc goes back, Esc closes the window.
sim_on_link "$work/pumps-trace" --pump-fault stuck-hose:0:1
start_tester --start
probe key 115 || die "F4 not posted"
wait_until 10 probe pumps >/dev/null || die "F4 did not open the Pumps window"
flowing() { probe pumps | grep -qE '^[ >]02 F .*[0-9]\+ '; }
wait_until 30 flowing || die "P# 02 is not shown flowing: $(probe pumps)"
probe pumps-key 40 || die "Down not posted"
probe pumps-key 13 || die "Enter not posted"
story() { probe pumps | grep -q '^P# 02 at 00: '; }
wait_until 10 story || die "Enter did not show P# 02's story: $(probe pumps | head -2)"
probe pumps-key 27 || die "Esc not posted"
listed() { probe pumps | grep -qE '^ P# +St '; }
wait_until 10 listed || die "Esc did not go back to the list"
probe pumps-key 27 || die "Esc not posted"
wait_until 10 bash -c "! wine '$probe_exe' pumps >/dev/null 2>&1" || die "Esc did not close the Pumps window"
command 40001
await_exit "File > Exit after the Pumps window"
sim_stop
echo "Pumps window: P# 02 flowing, its story, back and closed ok"

# ---- The line that comes back by itself -------------------------------------------------------------
# The status strip under the grid says that the line is down (and that the port is started
# while it is up), every cell is grey meanwhile, nothing is sent (T stands still) and the
# title stays the status line.
ticks() { awk '{print $14 + $15}' "/proc/$tester_pid/stat"; }
hz=$(getconf CLK_TCK)
cell_grey() { [[ $(cell_colours "$1") == "black 0 grey "[1-9]* ]]; }
cell_black() { [[ $(cell_colours "$1") == "black "[1-9]*" grey 0" ]]; }
specified_title() { title | grep -qE '^Orvel Ventra tester 4\.00  \(D-[0-9]+\) \(F-[A-Z]*\)  \(SP: [AD] [0-9], [0-9]+, [NOE], [78], [12]\) {10}\(.*\) {18}T:.  R:.$'; }
restart_case() {  # reconnect|no-reconnect
    local mode=$1 options=(--start)
    [ "$mode" = no-reconnect ] && options+=(--no-reconnect)
    sim_on_link "$work/trace-$mode-1"
    start_tester_traced "$work/paints-$mode" "${options[@]}" --log "$(windows_path "$work/$mode.log")"
    probe fit || die "the window could not be sized to show the strip"
    wait_until 20 grep -q ' rx ' "$work/trace-$mode-1" || die "$mode: no request reached the simulator"
    wait_until 10 title_has "R:" || die "$mode: no status line"
    wait_until 10 cell_black 0 || die "$mode: pump 01 not drawn: $(cell_colours 0)"
    wait_until 10 strip_says '^COM1 started ' || die "$mode: the strip on a healthy line: $(strip_painted last)"
    sim_stop
    down='^COM1 line down: opened again every 500 ms '
    [ "$mode" = no-reconnect ] && down='^COM1 line down: START SERIAL PORT opens it again '
    wait_until 20 strip_says "$down" || die "$mode: the strip does not say the line is down: $(strip_painted last)"
    wait_until 10 cell_grey 0 || die "$mode: the cells are not grey while the line is down: $(cell_colours 0)"
    specified_title || die "$mode: the title is not the status line: $(title)"
    local t
    t=$(title | grep -o 'T:.')
    if [ "$mode" = reconnect ]; then
        local before after
        before=$(ticks); sleep 3; after=$(ticks)
        echo "CPU while the line is down: $(((after - before) * 100 / (3 * hz)))%"
    else
        sleep 3
    fi
    [ "$(title | grep -o 'T:.')" = "$t" ] || die "$mode: T flipped while the line was down"
    sim_on_link "$work/trace-$mode-2"
    if [ "$mode" = reconnect ]; then
        local start
        start=$(date +%s%N)
        wait_until 20 grep -q ' rx ' "$work/trace-$mode-2" || die "polling did not come back by itself"
        echo "polling back $((($(date +%s%N) - start) / 1000000)) ms after the simulator's restart"
    else
        sleep 4
        grep -q ' rx ' "$work/trace-$mode-2" && die "--no-reconnect: polling came back without START SERIAL PORT"
        strip_says "$down" || die "--no-reconnect: the strip's words went by themselves: $(strip_painted last)"
        command 40024
        wait_until 20 grep -q ' rx ' "$work/trace-$mode-2" || die "--no-reconnect: START SERIAL PORT did not bring polling back"
    fi
    wait_until 10 strip_says '^COM1 started ' || die "$mode: the strip after the line came back: $(strip_painted last)"
    wait_until 10 cell_black 0 || die "$mode: the cells stayed grey: $(cell_colours 0)"
    specified_title || die "$mode: the title after the line came back: $(title)"
    command 40001
    await_exit "File > Exit ($mode)"
    sim_stop
    grep -qE ' note line-down path=COM1$' "$work/$mode.log" || die "$mode: no line-down note"
    grep -qE ' note line-up path=COM1$' "$work/$mode.log" || die "$mode: no line-up note"
    echo "simulator restarted, $mode ok"
}
restart_case reconnect
restart_case no-reconnect

# ---- What the cells say: refusals and stale cells ------------------------------------------------------
# A device with 6 pumps an address: pumps 07 and 08 are refused (the log's refused=1, the
# Statistics window's Refused); a pump that stops answering keeps its values, grey, until it
# answers again.
sim_on_link "$work/trace-pumps" --frozen --pumps 6
start_tester --start --log "$(windows_path "$work/pumps.log")"
probe fit || die "the window could not be sized"
wait_until 30 bash -c "[ \$(grep -c ' refused=1$' '$work/pumps.log') -ge 2 ]" || die "no refusal in the log"
wait_until 10 cell_black 0 || die "pump 01 not drawn: $(cell_colours 0)"
command 40102
wait_until 10 probe stats >/dev/null || die "no Statistics window"
refused=$(probe stats | page_figures 00 Refused)
[ "${refused:-0}" -ge 2 ] || die "the Statistics window's Refused for address 00: '$refused'"
probe stats-key 27
kill -STOP "$sim_pid"
wait_until 15 cell_grey 0 || die "pump 01's cell not grey after its time-out: $(cell_colours 0)"
kill -CONT "$sim_pid"
wait_until 15 cell_black 0 || die "pump 01's cell still grey after a reply: $(cell_colours 0)"
# The line goes down and comes back to a device that never answers (every reply lost): the
# cells' marks are their own, so pump 01's stays grey while it is asked and times out.
sim_stop
wait_until 20 cell_grey 0 || die "pump 01's cell not grey while the line is down: $(cell_colours 0)"
sim_on_link "$work/trace-silent" --frozen --pumps 6 --fault lost
wait_until 20 grep -q ' rx ' "$work/trace-silent" || die "no request reached the silent device"
for ((look = 0; look < 6; look++)); do
    cell_grey 0 || die "pump 01's cell drawn live after the line came back to a silent device: $(cell_colours 0)"
    sleep 0.5
done
command 40001
await_exit "File > Exit (pumps)"
sim_stop
grep -qE ' summary .* refused=[1-9][0-9]* .* addr=00$' "$work/pumps.log" || die "no refusals in the summary"
echo "refused pumps and stale cells ok"

# ---- A START SERIAL PORT that finds no port ---------------------------------------------------------
# COM2 is no device: the box names the port and the system's reason under the fixed text and
# stands over the main window; no port is started (D in the title, T stands still); the strip
# says which port and why (its paint calls, from Wine's relay trace), until a START that opens.
sim_on_link "$work/trace-none"
start_tester_traced "$work/paints-none" --com 2 --start
probe fit || die "the window could not be sized"
wait_until 20 probe box >/dev/null || die "no message box for COM2"
box=$(probe box)
grep -qx "text: Unable to open the port" <<<"$box" || die "the box's first line: $box"
grep -qE '^COM2: .+ \(error [0-9]+\)$' <<<"$box" || die "the box does not name the port and the reason: $box"
grep -qx "over: yes" <<<"$box" || die "the box is not over the main window"
probe box-ok || die "no OK to press"
wait_until 10 title_has "(SP: D 2, 9600, N, 8, 1)" || die "the title after the failed START: $(title)"
t=$(title | grep -o 'T:.')
sleep 2
[ "$(title | grep -o 'T:.')" = "$t" ] || die "T flipped with no port started"
wait_until 10 strip_says '^Not open: COM2: .+ \(error [0-9]+\) ' || die "the strip does not name COM2: $(strip_painted last)"
command 40007
command 40024
wait_until 20 grep -q ' rx ' "$work/trace-none" || die "no polling after START SERIAL PORT on COM1"
wait_until 10 title_has "(SP: A 1, 9600, N, 8, 1)" || die "the title after START on COM1: $(title)"
wait_until 10 strip_says '^COM1 started ' || die "the strip after a START that opened: $(strip_painted last)"
command 40001
await_exit "File > Exit (no port)"
sim_stop
echo "START SERIAL PORT on a missing port ok"

# ---- A log that is not a regular file: refused at once, polling never starts --------------------
mkfifo "$work/fifo"
wine "$tester_exe" --log "$(windows_path "$work/fifo")" &
tester_pid=$!
wait_until 30 bash -c "xdotool search --name '^Orvel Ventra tester\$' >/dev/null 2>&1" || die "no message for a FIFO as the log"
probe find >/dev/null && die "the program started with a FIFO as its log"
kill "$tester_pid" 2>/dev/null
wineserver -k 2>/dev/null
echo "FIFO refused ok"
echo "field kit ok"
