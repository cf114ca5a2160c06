#!/usr/bin/env bash
# ventra-tester --scan over a real pseudo-terminal against ventra-sim, with no terminal on
# its input or output: the simulator at 9600 8N1 answers every address, so the scan
# finishes that setting's 20 addresses, reports each, and stops (exit 0). A line where
# nothing answers (the simulator stopped, its pty still open) shows the progress on a
# terminal's stderr and ends on Ctrl-C with exit 1; a port that cannot be opened is 1 too, and
# so is an output that closes (| head -1), which lets the port go; usage errors are 2. A simulator at 2400 baud that hears only a port at its own rate is
# found at 2400 8N1 alone; one that answers 100 ms after each probe at 9600 8N1 is found
# there at all 20 addresses and nowhere else. On the silent line the scan sleeps between
# its steps (its waits counted with strace: a count, not a time; 1 ms steps made some
# 2000 in 3 s). Then Serial Setup > FIND DEVICE... in the program's screen: the menu bar row
# says "scanning" while the scan holds the port, the box lists the finds, Enter on address
# 13 starts the port at 9600 8N1 with device pair 3 and 13, the figures count from there
# and the capture log notes both scans and the find used (its run ends there, a new one
# begins); on the silent line Esc stops the scan and a second Esc closes the box.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

stopped=0
scan_cleanup() {
    [ "$stopped" = 0 ] || kill -CONT "$sim_pid" 2>/dev/null || true
    e2e_cleanup
}
trap scan_cleanup EXIT

e2e_start_sim --seed 3
status=0
timeout 30 "$tester" --scan --com "1=$link" </dev/null >"$work/found" 2>"$work/err" || status=$?
[ "$status" = 0 ] || { cat "$work/err" >&2; e2e_fail "scan against the simulator: exit status $status"; }
expected=$(for a in $(seq 0 19); do printf 'found addr=%02d baud=9600 parity=N data=8 stop=1 reply=ok\n' "$a"; done)
[ "$(cat "$work/found")" = "$expected" ] || { cat "$work/found" >&2; e2e_fail "the finds at 9600 8N1"; }
[ ! -s "$work/err" ] || { cat "$work/err" >&2; e2e_fail "progress on a stderr that is not a terminal"; }
# Only Price status requests went out: the simulator saw Z and nothing else.
grep -qE '^ *[0-9.]+ rx .*cmd=Z' "$work/trace" || e2e_fail "no Z request in the simulator's trace"
if grep -E '^ *[0-9.]+ rx ' "$work/trace" | grep -vq 'cmd=Z'; then e2e_fail "a request other than Z reached the device"; fi
echo "ok: 20 addresses found at 9600 8N1, exit 0"

# A device at a setting of its own (the simulator hears the tester's port as a UART at
# 2400 baud would): nothing at 9600 or 4800, the device's addresses at 2400 8N1, and the
# scan stops after that setting.
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
rm -f "$work/sim.out" "$work/trace"
e2e_start_sim --seed 3 --baud 2400 --match-settings
status=0
timeout 60 "$tester" --scan --com "1=$link" </dev/null >"$work/found" 2>"$work/err" || status=$?
[ "$status" = 0 ] || { cat "$work/err" "$work/found" >&2; e2e_fail "scan of a device at 2400: exit status $status"; }
grep -q '^found addr=03 baud=2400 parity=N data=8 stop=1 reply=ok$' "$work/found" ||
    { cat "$work/found" >&2; e2e_fail "the device at 2400 8N1 not found"; }
if grep '^found' "$work/found" | grep -qv ' baud=2400 '; then
    cat "$work/found" >&2
    e2e_fail "a find at a rate the device does not use"
fi
if grep -q ' baud=1200 ' "$work/found"; then e2e_fail "the scan went on past the setting that found the device"; fi
echo "ok: a device at 2400 8N1 found there and nowhere else"

# A late device: each reply begins 100 ms after its probe, while the next probe is out, and
# the last one after every probe of 9600 8N1 is done.
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
rm -f "$work/sim.out" "$work/trace"
e2e_start_sim --seed 3 --reply-delay 100 --match-settings
status=0
timeout 60 "$tester" --scan --com "1=$link" </dev/null >"$work/found" 2>"$work/err" || status=$?
[ "$status" = 0 ] || { cat "$work/err" "$work/found" >&2; e2e_fail "scan of a late device: exit status $status"; }
[ "$(grep '^found' "$work/found")" = "$expected" ] ||
    { cat "$work/found" >&2; e2e_fail "the late device: not exactly its 20 addresses at 9600 8N1"; }
echo "ok: a device 100 ms late found at 9600 8N1, all 20 addresses, nowhere else"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
rm -f "$work/sim.out" "$work/trace"
e2e_start_sim --seed 3

# Usage errors.
for args in "--full" "--scan --start" "--scan --log x.log" "--scan --com 1=/a --com 2=/b" "--scan --bogus"; do
    status=0
    # shellcheck disable=SC2086  # split on purpose: each case is a list of options
    "$tester" $args </dev/null >/dev/null 2>"$work/err" || status=$?
    [ "$status" = 2 ] || e2e_fail "\"$args\": exit status $status, not 2"
done
echo "ok: usage errors exit 2"

status=0
"$tester" --scan --com "2=$work/no-such-port" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || e2e_fail "a port that cannot be opened: exit status $status"
grep -qF "no-such-port: No such file or directory" "$work/err" || { cat "$work/err" >&2; e2e_fail "no reason for the port"; }
echo "ok: a port that cannot be opened exits 1 with the reason"

# A closed output (| head -1): exit 1 with the reason, not SIGPIPE, and the port let go.
statuses=$("$tester" --scan --full --com "1=$link" </dev/null 2>"$work/err" | head -1 >"$work/out"
    echo "${PIPESTATUS[0]}")
[ "$statuses" = 1 ] || e2e_fail "--scan into head -1: exit status $statuses, not 1: $(cat "$work/err")"
grep -q 'standard output failed' "$work/err" || e2e_fail "the closed output not told: $(cat "$work/err")"
status=0
"$tester" --send 03 Z --com "1=$link" </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" = 0 ] || e2e_fail "a --send after a scan into head -1: exit status $status: $(cat "$work/err")"
echo "ok: a closed output ends the scan with exit 1, and the port is free"

# The silent line: the simulator stopped with its pseudo-terminal held open.
kill -STOP "$sim_pid"
stopped=1
tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 10 \
    "$(printf %q "$tester") --scan --full --com 1=$(printf %q "$link") >$work/silent; echo \$? >$work/exit.tmp; mv $work/exit.tmp $work/exit; exec sleep 600"
e2e_wait_for ' 9600 N81 addr [0-9]{2} \[[#.]{24}\] +[0-9]+/480 +[0-9]+:[0-9]{2} left at most' 10
# The waits of the scan over 3 s: polls, sleeps. A wait cut short by strace's attaching
# shows as restart_syscall and is not counted.
scan_pid=$(pgrep -P "$(tmux -L "$socket" display -p '#{pane_pid}')" -x ventra-tester) || e2e_fail "no scan process"
strace -f -qq -p "$scan_pid" -o "$work/strace" &
strace_pid=$!
sleep 3
kill -INT "$strace_pid"
wait "$strace_pid" 2>/dev/null || true
waits=$(grep -cE '^([0-9]+ +)?(ppoll|poll|pselect6|select|clock_nanosleep|nanosleep)\(' "$work/strace" || true)
echo "waits of the scan in 3 s: $waits"
[ "$waits" -le 400 ] || { head -20 "$work/strace" >&2; e2e_fail "$waits waits in 3 s: the scan does not sleep"; }
e2e_wait_for " 4800 N81 addr " 30
e2e_keys C-c
e2e_wait_exit
[ "$(cat "$work/exit")" = 1 ] || e2e_fail "nothing found: exit status $(cat "$work/exit")"
# A pseudo-terminal refuses some parity and data-bit settings: those are reported, not fatal.
if grep -qv '^refused baud=[0-9]* parity=[NEO] data=[78] stop=1$' "$work/silent"; then
    cat "$work/silent" >&2
    e2e_fail "finds on a silent line"
fi
e2e_screen_has 'scan stopped' || e2e_fail "no word that the scan stopped"
e2e_screen_has 'no device answered on COM 1' || e2e_fail "no word that nothing answered"
echo "ok: progress on a terminal's stderr, Ctrl-C ends with exit 1"
tmux -L "$socket" kill-server 2>/dev/null || true
rm -f "$work/exit"

# FIND DEVICE... in the screen, first on the silent line: Esc stops, Esc closes.
e2e_start_tester --com "1=$link" --log "$work/find.log"
e2e_wait_for '^ File   Serial Setup'
e2e_keys M-s f
e2e_wait_for '\| COM 1  9600 N81  address [0-9]{2} +at most [0-9]+:[0-9]{2} left'
e2e_wait_for 'Nothing yet\.'
e2e_wait_for '^ File .* scanning *$'
e2e_keys Escape
e2e_wait_for 'Stopped: no device answered on COM 1\.'
e2e_screen_has '^ File .* scanning *$' && e2e_fail "still marked as scanning after the stop"
e2e_keys Escape
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q 'Find device'" || e2e_fail "Esc did not close the box"
e2e_screen_has '\(SP: D 1, 9600, N, 8, 1\)' || e2e_fail "the settings changed after a stopped scan"
echo "ok: FIND DEVICE... stopped with Esc, settings as they were"

# Then with a simulator answering (a fresh one: the stopped one would answer every probe
# it missed at once): 20 finds; address 13 used.
kill -CONT "$sim_pid"
stopped=0
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
e2e_start_sim --seed 3
e2e_keys M-s b 2
e2e_wait_for '\(SP: D 1, 2400, N, 8, 1\)'
e2e_keys M-s f
e2e_wait_for 'Done: 20 found on COM 1\. Enter uses the one chosen\.' 20
e2e_screen_has 'Device  address 00  9600 N81  replied' || e2e_fail "no find at address 00"
for _ in $(seq 13); do e2e_keys Down; done
e2e_wait_for 'Device  address 13  9600 N81  replied'
e2e_keys Enter
e2e_wait_for '\(D-3\) .*\(SP: A 1, 9600, N, 8, 1\)'
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q 'Find device'" || e2e_fail "Enter did not close the box"
# Polling goes on at the found setting: replies come back, counted from the find used.
e2e_wait_for 'R:0'
e2e_keys F2
e2e_wait_for 'Counted since a found device was used\.'
e2e_keys Escape
e2e_keys M-f Enter e
e2e_wait_exit
[ "$(cat "$work/exit")" = 0 ] || e2e_fail "exit code $(cat "$work/exit")"
# The log: the two scans, the find used and its START SERIAL PORT right after it.
[ "$(grep -c ' note scan-start com=1 ' "$work/find.log")" = 2 ] || e2e_fail "not two scan-start notes"
grep -q ' note scan-end result=stopped found=0 ' "$work/find.log" || e2e_fail "no note of the stopped scan"
# After the find used, the run ends with its summary and a new one begins at its setting.
# (sed, not head: a reader that quits early would end the writer with SIGPIPE under pipefail)
sed -n '/ note scan-use /,$p' "$work/find.log" | grep -v ' summary ' | sed -n 1,3p >"$work/use"
{
    grep -qE ' note scan-use addr=13 com=1 path=[^ ]+ baud=9600 parity=N data-bits=8 stop-bits=1 device=3$' "$work/use" &&
        sed -n 2p "$work/use" | grep -qE '^0\.000000 note start program=ventra-tester .* baud=9600 .* device=3 ' &&
        sed -n 3p "$work/use" | grep -qE ' note start-serial-port com=1 .* result=ok$'
} || { cat "$work/use" >&2; e2e_fail "the find used: its note, a new run, START SERIAL PORT"; }
awk '/^0\.000000 note start .* device=3 / && before ~ / summary / { found = 1 } { before = $0 } END { exit !found }' \
    "$work/find.log" || e2e_fail "no summary before the new run"
echo "PASS"
