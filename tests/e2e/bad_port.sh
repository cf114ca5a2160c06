#!/usr/bin/env bash
# A port that cannot be opened: the "Error" box exactly as on Windows (across resizes too),
# then no port is started (the status line's D: nothing is sent, T does not flip, the
# program rests); File > Exit ends the program with exit code 0 and the terminal restored. Also a terminal smaller than 80 x 24: the message
# with both sizes, and the screen back once the terminal is large enough again.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

e2e_start_tester --com "1=$work/no-such-device" --start

e2e_wait_for '\| +Unable to open the port +\|'
e2e_screen_has '^ +\+- Error -+\+' || e2e_fail "the box has no Error caption"
# A resize while the box is up: it stays, centred anew, and still closes with Enter.
size=("$e2e_columns" "$e2e_lines")
e2e_resize 120 40
e2e_wait_for '^F1 Help  F2 Statistics  F3 Line  F10 Menu'
e2e_screen_has '\| +Unable to open the port +\|' || e2e_fail "the box went with the resize"
e2e_resize "${size[@]}"
e2e_wait_for '^F1 Help  F2 Statistics  F3 Line  F10 Menu'
e2e_screen_has '\| +Unable to open the port +\|' || e2e_fail "the box went with the resize back"
e2e_keys Enter
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q 'Unable to open'" || e2e_fail "Enter did not close the box"
# No port is started: the status line says D, nothing is sent (T stays as it was), no view
# draws, and the program rests as it does before any START: few system calls a second.
e2e_wait_for '\(SP: D 1, 9600, N, 8, 1\)'
pane=$(tmux -L "$socket" display -p '#{pane_pid}')
pid=$(pgrep -P "$pane" -x ventra-tester) || e2e_fail "no tester process"
strace -f -c -q -p "$pid" -o "$work/strace" &
strace_pid=$!
sleep 3
kill -INT "$strace_pid"
wait "$strace_pid" 2>/dev/null || true
calls=$(awk '$NF == "total" { print $(NF-2) }' "$work/strace")
[ -n "$calls" ] || calls=$(awk '/total/ { print $3 }' "$work/strace")
echo "system calls per second after the failed START: $((calls / 3))"
[ "$((calls / 3))" -lt 30 ] || e2e_fail "$((calls / 3)) system calls per second with no port started"
e2e_screen_has 'T:\* +R:\*' || e2e_fail "T or R flipped with no port started"
e2e_screen_has 'P# ' && e2e_fail "a view drew with no port started"

# Too small: the message says what it needs and what it has; polling goes on meanwhile.
e2e_resize 70 20
e2e_wait_for 'needs a terminal of at least 80 x 24'
e2e_screen_has 'this one is 70 x 20' || e2e_fail 'the message does not give the size it has'
# One row or one column short is too small as well.
e2e_resize 80 23
e2e_wait_for 'one is 80 x 23'
e2e_resize 79 24
e2e_wait_for 'one is 79 x 24'
e2e_resize "${size[@]}"
e2e_wait_for '^ File   Serial Setup   Device   Function   BANK   Help'
e2e_wait_for '^F1 Help  F2 Statistics  F3 Line  F10 Menu'

# File > Exit from the keyboard.
e2e_keys F10 Down Enter
e2e_wait_exit
[ "$(cat "$work/exit")" = 0 ] || e2e_fail "exit code $(cat "$work/exit")"
# shellcheck disable=SC2015  # both modes back, or the failure
grep -qE '(^| )icanon( |$)' "$work/stty" && grep -qE '(^| )echo( |$)' "$work/stty" ||
    e2e_fail "terminal modes not restored: $(cat "$work/stty")"
[ "$(tmux -L "$socket" display -p '#{alternate_on}')" = 0 ] || e2e_fail "still on the alternate screen"
e2e_wait_for '^TESTER-ENDED'
echo "PASS"
