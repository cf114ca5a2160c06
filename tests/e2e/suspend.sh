#!/usr/bin/env bash
# SIGTSTP from outside, as a job-control shell's user sends it with kill -TSTP: the tester
# gives the terminal back to the shell and stops; fg brings the whole screen back and
# polling goes on. (Ctrl-Z is a plain key to the tester, whose terminal is raw.)
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

e2e_start_sim --frozen
# An interactive shell with job control in the pane, the tester started from it.
tmux -L "$socket" -f /dev/null new-session -d -x "$e2e_columns" -y "$e2e_lines" \
    "env -i PATH=/usr/bin:/bin TERM=xterm-256color PS1='shell-prompt\$ ' bash --norc --noprofile -i"
e2e_wait_for 'shell-prompt\$'
e2e_keys "$(printf '%q --com 1=%q --start' "$tester" "$link")" Enter
e2e_wait_for '^Orvel Ventra tester 4\.00 .*\(SP: A 1, 9600, N, 8, 1\)'
tester_pid=$(pgrep -n -f -- "--com 1=$link") || e2e_fail "no tester process"

process_state() { awk '{print $3}' "/proc/$tester_pid/stat" 2>/dev/null; }
kill -TSTP "$tester_pid"
e2e_until 10 bash -c "[ \"\$(awk '{print \$3}' /proc/$tester_pid/stat)\" = T ]" || e2e_fail "the tester did not stop: state $(process_state)"
e2e_wait_for 'Stopped'
e2e_screen_has '^Orvel Ventra tester' && e2e_fail "the tester's screen stayed up after it stopped"
requests_stopped=$(grep -c ' rx ' "$work/trace")

e2e_keys fg Enter
e2e_wait_for '^Orvel Ventra tester 4\.00 .*\(SP: A 1, 9600, N, 8, 1\)'
e2e_wait_for ' File   Serial Setup   Device   Function   BANK   Help'
e2e_until 10 bash -c "[ \$(grep -c ' rx ' '$work/trace') -gt $((requests_stopped + 3)) ]" ||
    e2e_fail "polling did not go on after fg"
e2e_wait_for 'P# 0[0-7] S:'
echo "PASS"
