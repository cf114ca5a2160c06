#!/usr/bin/env bash
# One tester after another on the same simulator link, as the operator's guide's office replay runs
# them: each one that ends (File > Exit, the Ctrl-C key, SIGTERM) lets the port go, and the
# next one opens it and polls, with no "in use by another program". The simulator keeps its
# pseudo-terminal open throughout, so a mark left on the line would outlive the tester.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

replies_in() {  # log: at least three replies taken
    local count
    count=$(grep -c ' rx ' "$1" 2>/dev/null) || true
    [ "${count:-0}" -ge 3 ]
}

tester_pid() {
    local pane
    pane=$(tmux -L "$socket" display -p '#{pane_pid}')
    pgrep -P "$pane" -x ventra-tester
}

e2e_start_sim --seed 4
run=0
for ending in exit ctrl-c sigterm none; do
    run=$((run + 1))
    log=$work/run$run.log
    rm -f "$work/exit"
    # Each tester in a tmux server of its own: a new one on the socket of a server still
    # ending would fail.
    if [ $run -gt 1 ]; then
        tmux -L "$socket" kill-server 2>/dev/null || true
        socket="${socket%-run*}-run$run"
    fi
    e2e_start_tester --com "1=$link" --start --log "$log"
    e2e_until 15 replies_in "$log" || e2e_fail "tester $run took no replies"
    e2e_screen_has 'Unable to open|in use by another program' && e2e_fail "tester $run could not open the port"
    case $ending in
    exit) e2e_keys F10 Down Enter ;;
    ctrl-c) e2e_keys C-c ;;
    sigterm) kill -TERM "$(tester_pid)" ;;
    none) break ;;
    esac
    e2e_wait_exit
    [ "$(cat "$work/exit")" = 0 ] || e2e_fail "tester $run ended ($ending) with exit code $(cat "$work/exit")"
done
echo "PASS ($run testers one after another)"
