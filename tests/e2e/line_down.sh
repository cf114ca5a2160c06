#!/usr/bin/env bash
# A line that goes away and comes back. The simulator is killed (its pseudo-terminal gone,
# as when an adapter is unplugged): "line down" appears at the right end of the menu bar
# row, the tester makes few system calls while it waits, and once a simulator runs again
# on the same --link path polling goes on by itself. Then hang-ups of the line (the
# simulator's "hangup" fault): each one is followed by requests again. With --no-reconnect
# the line stays down until Serial Setup > START SERIAL PORT.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

requests() {  # the requests the simulator has seen
    grep -c ' rx ' "$work/trace" 2>/dev/null || true
}

requests_at_least() {
    [ "$(requests)" -ge "$1" ]
}

hangups_at_least() {
    [ "$(grep -c 'note hangup' "$work/trace" 2>/dev/null || true)" -ge "$1" ]
}

restart_sim() {
    rm -f "$work/sim.out" "$work/trace"
    e2e_start_sim "$@"
}

tester_pid() {
    local pane
    pane=$(tmux -L "$socket" display -p '#{pane_pid}')
    pgrep -P "$pane" -x ventra-tester
}

e2e_start_sim --seed 3
e2e_start_tester --com "1=$link" --start
e2e_until 10 requests_at_least 3 || e2e_fail "no polling at the start"
e2e_screen_has 'line down' && e2e_fail "line down shown on a healthy line"

# Killed, its pseudo-terminal gone, and its link too (as the device node of an unplugged
# adapter goes): a link left behind would name the dead pseudo-terminal's number, which the
# next pseudo-terminal opened on this machine gets, and the tester would take that one for
# its line.
rm -f "$link"
kill -9 "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
e2e_wait_for '^ File .* line down *$' 5
e2e_screen_has '^Orvel Ventra tester 4\.00 ' || e2e_fail "the status line changed"

# Asleep while down: system calls per second of the whole process, counted by strace over
# 3 s. The tester wakes only to try the path again every 500 ms (a wait and an open each);
# a 10 ms rhythm makes 200-400 calls a second, a busy loop 100,000s.
pid=$(tester_pid) || e2e_fail "no tester process"
strace -f -c -q -p "$pid" -o "$work/strace" &
strace_pid=$!
sleep 3
kill -INT "$strace_pid"
wait "$strace_pid" 2>/dev/null || true
calls=$(awk '$NF == "total" { print $(NF-2) }' "$work/strace")
[ -n "$calls" ] || calls=$(awk '/total/ { print $3 }' "$work/strace")
per_second=$((calls / 3))
echo "system calls per second while the line is down: $per_second"
[ "$per_second" -lt 30 ] || e2e_fail "$per_second system calls per second while the line is down"

# Back on the same path: polling goes on by itself.
restart_sim --seed 3
e2e_until 10 requests_at_least 3 || { head -5 "$work/trace" >&2; ls -l "$work" >&2; e2e_fail "polling did not come back on the restarted simulator"; }
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q 'line down'" || e2e_fail "line down stays"
e2e_wait_for 'R:\*' 5
e2e_wait_for 'R:0' 5

# Hang-ups on purpose: each is followed by requests again, with no key pressed.
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
restart_sim --seed 3 --fault hangup:0.3
e2e_until 30 hangups_at_least 3 || e2e_fail "fewer than three hang-ups"
last_hangup=$(grep -n 'note hangup' "$work/trace" | tail -1 | cut -d: -f1)
e2e_until 10 bash -c "tail -n +$last_hangup $work/trace | grep -q ' rx '" || e2e_fail "no request after a hang-up"

# --no-reconnect: down until START SERIAL PORT.
tmux -L "$socket" kill-server
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
restart_sim --seed 3
e2e_start_tester --com "1=$link" --start --no-reconnect
e2e_until 10 requests_at_least 2 || e2e_fail "no polling with --no-reconnect"
kill -9 "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
e2e_wait_for 'line down *$' 5
restart_sim --seed 3
sleep 2
[ "$(requests)" = 0 ] || e2e_fail "--no-reconnect reconnected"
e2e_screen_has 'line down *$' || e2e_fail "line down went away by itself"
e2e_keys M-s p p Enter
e2e_until 10 requests_at_least 2 || e2e_fail "START SERIAL PORT did not bring the line back"
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q 'line down'" || e2e_fail "line down stays after START"
echo "PASS"
