#!/usr/bin/env bash
# Capturing a site and replaying it: ventra-tester --log against ventra-sim with faults
# (lost replies, noise before replies, replies without check byte, control bytes that spoil
# the check byte, echoes of the request, junk after replies, hang-ups). Every request in the
# log must be one the simulator received, byte for byte and in order, every reply what it
# sent up to its check byte, the noise and echoes before it what the log says the exchange
# threw away, the junk after it what the log says the clean line threw away, every time-out's
# held bytes what it sent, the line's hang-ups noted, and the summary must count the lines
# above it. Then ventra-sim --replay of that log with
# the tester polling again: every reply one recorded for its request. Then --replay-strict
# with another device address: the simulator ends with status 3, naming the request.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"
compare=$3
log="$work/site.log"

count() {  # pattern file
    grep -c -- "$1" "$2" 2>/dev/null || true
}

# Captures that cannot be used: refused before any line is made, exit status 2.
: >"$work/empty.log"
printf '\x7fELF\x02\x01\n\x00\xff junk\n' >"$work/junk.log"
for bad in empty junk; do
    status=0
    "$sim" --replay "$work/$bad.log" >"$work/sim.out" 2>"$work/$bad.err" || status=$?
    [ "$status" = 2 ] || e2e_fail "--replay of the $bad file: exit status $status"
    [ ! -s "$work/sim.out" ] || e2e_fail "--replay of the $bad file made a line"
done
[ "$(cat "$work/empty.err")" = "ventra-sim: --replay: $work/empty.log: the file is empty" ] ||
    e2e_fail "message for the empty file: $(cat "$work/empty.err")"
[ "$(cat "$work/junk.err")" = "ventra-sim: --replay: $work/junk.log: no trace line in 2 lines (line 1 is not one)" ] ||
    e2e_fail "message for the junk file: $(cat "$work/junk.err")"

e2e_start_sim --frozen --seed 5 --fault lost:0.1 --fault noise:0.2 --fault nocheck:0.1 --fault controls:0.2 --fault echo:0.2 \
    --fault trailing:0.2 --fault hangup:0.04
: >"$log"  # an existing file is appended to
e2e_start_tester --com "1=$link" --start --log "$log"
e2e_until 90 bash -c "[ \$(grep -c ' rx ' '$log') -ge 16 ] && grep -q ' timeout ' '$log' && grep -q 'check=bad' '$log' &&
    grep -q ' note discarded bytes=' '$log' && grep -q ' note echo ' '$log' && grep -q ' note line-up ' '$log'" ||
    e2e_fail "the log did not fill: $(grep -c ' rx ' "$log" 2>/dev/null) replies"
# Price: the price request goes out in the same step that completes the status reply.
e2e_keys M-f f Enter p
e2e_until 30 bash -c "[ \$(grep -c ' rx addr=00 cmd=P ' '$log') -ge 3 ]" || e2e_fail "no Price replies in the log"
e2e_keys F10 Down Enter
e2e_wait_exit
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=""

head -1 "$log" | grep -qE '^0\.000000 note start program=ventra-tester version=4\.00 time=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2} com=1 path=' ||
    e2e_fail "start note: $(head -1 "$log")"
grep -qE ' note start-serial-port com=1 path=.* result=ok$' "$log" || e2e_fail "no START SERIAL PORT note"
grep -qE ' note function=price$' "$log" || e2e_fail "no note of the function chosen"
grep -qE ' note line-down path=.*com1$' "$log" || e2e_fail "no note of the line going down"
# By key: a new column brings a new key anywhere in the line.
address_summary=$(grep -E ' summary .* addr=00$' "$log")
for key in requests replies timeouts check-bad; do
    grep -qE " $key=[0-9]+ " <<<"$address_summary" || e2e_fail "no $key= in the summary for address 00: $address_summary"
done
"$compare" log "$work/trace" "$log" || e2e_fail "the log differs from the simulator's trace"

# The office: the site's log replayed; the tester polls Current Volume again. (sim.out is
# removed first: the redirection empties it only once the new simulator runs.)
rm -f "$work/sim.out"
"$sim" --link "$link" --trace "$work/replay-trace" --replay "$log" >"$work/sim.out" &
sim_pid=$!
e2e_until 10 grep -q '^PTY ' "$work/sim.out" || e2e_fail "ventra-sim --replay did not come up"
grep -qE '^0\.000000 note start .* replay=.*site\.log exchanges=[0-9]+ requests=[0-9]+ skipped=0' "$work/replay-trace" ||
    e2e_fail "replay start note: $(head -1 "$work/replay-trace")"
rm -f "$work/exit"
tmux -L "$socket" kill-server
# The office's tester remembers nothing of the site's (Price, chosen there).
e2e_start_tester --no-settings --com "1=$link" --start --log "$work/again.log"
e2e_until 60 bash -c "[ \$(grep -c ' rx ' '$work/again.log') -ge 12 ]" || e2e_fail "the replay did not answer"
e2e_keys F10 Down Enter
e2e_wait_exit
"$compare" replayed "$log" "$work/again.log" || e2e_fail "the replay answered what was never recorded"
grep -q 'unmatched' "$work/replay-trace" && e2e_fail "a request of the same polling was unmatched"
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=""

# Regression use: another device address, strict. The simulator ends by itself.
rm -f "$work/sim.out"
"$sim" --link "$link" --trace "$work/strict-trace" --replay "$log" --replay-strict >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
e2e_until 10 grep -q '^PTY ' "$work/sim.out" || e2e_fail "ventra-sim --replay-strict did not come up"
rm -f "$work/exit"
tmux -L "$socket" kill-server
e2e_start_tester --no-settings --com "1=$link" --start
e2e_wait_for '^ P# 0[1-8] S: '
e2e_keys M-d 3
status=0
e2e_until 20 bash -c "! kill -0 $sim_pid 2>/dev/null" || e2e_fail "--replay-strict did not end on an unrecorded request"
wait "$sim_pid" || status=$?
sim_pid=""
[ "$status" = 3 ] || e2e_fail "--replay-strict ended with status $status"
grep -qE '^ventra-sim: request never recorded: addr=03 cmd=V seq=- len=38 hex=3A 30 33 56 20 30 ' "$work/sim.err" ||
    e2e_fail "the message does not name the request: $(cat "$work/sim.err")"
grep -q ' note unmatched addr=03 cmd=V ' "$work/strict-trace" || e2e_fail "no unmatched note in the trace"
echo "PASS"
