#!/usr/bin/env bash
# Asleep with nothing to do: with no port started the tester makes no timed wake-ups (its
# waits counted with strace over 3 s: a count, not a time; a 10 ms rhythm makes some 300),
# and yet a key, a resize and a stop signal each still reach it at once, since nothing else
# would wake it.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

tester_pid() {
    local pane
    pane=$(tmux -L "$socket" display -p '#{pane_pid}')
    pgrep -P "$pane" -x ventra-tester
}

# The waits of every thread of the tester over 3 s: polls, selects, sleeps, futex waits. A
# wait cut short by strace's attaching shows as restart_syscall and is not counted.
waits_in_3_seconds() {
    local pid strace_pid
    pid=$(tester_pid) || e2e_fail "no tester process"
    strace -f -qq -p "$pid" -o "$work/strace" &
    strace_pid=$!
    sleep 3
    kill -INT "$strace_pid"
    wait "$strace_pid" 2>/dev/null || true
    grep -cE '^([0-9]+ +)?(ppoll|poll|pselect6|select|epoll_wait|epoll_pwait|clock_nanosleep|nanosleep)\(|FUTEX_WAIT' \
        "$work/strace" || true
}

asleep() {  # what
    local waits
    waits=$(waits_in_3_seconds)
    echo "waits in 3 s $1: $waits"
    [ "$waits" -le 6 ] || { head -20 "$work/strace" >&2; e2e_fail "$waits waits in 3 s $1"; }
}

e2e_start_tester --com "1=$link"
e2e_wait_for '^Orvel Ventra tester 4\.00 .*\(SP: D 1, 9600, N, 8, 1\)'
e2e_wait_for 'F1 Help'
asleep "with no port started"

# A key: the menu opens, and Esc closes it.
e2e_keys M-s p
e2e_wait_for '\| PARITY +> \|' 5
e2e_keys Escape Escape Escape
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q 'PARITY'" || e2e_fail "Esc did not close the menu"

# A resize: the tester draws for the new size, its key bar on the new last row.
row_has() {  # row (1-based) text
    local text
    text=$(e2e_screen | sed -n "$1p")
    grep -q -- "$2" <<<"$text"
}
for size in 80x24 100x40; do
    e2e_resize "${size%x*}" "${size#*x}"
    e2e_until 5 row_has "${size#*x}" 'F1 Help' || e2e_fail "no redraw after the resize to $size"
done
asleep "after the key and the resizes"

# A stop signal: the tester shuts down and ends normally.
kill -TERM "$(tester_pid)"
e2e_wait_exit 5
[ "$(cat "$work/exit")" = 0 ] || e2e_fail "exit status $(cat "$work/exit") after SIGTERM"
echo "PASS"
