#!/usr/bin/env bash
# Start-up and the menus driven only by keys: the status line's pieces, the menu bar, a
# blank screen and the key bar; then COM port, baud rate and START SERIAL PORT chosen from the keyboard,
# and the status line following each choice; polling shows in T and R.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

e2e_start_sim --frozen --seed 1
e2e_start_tester --com "1=$link" --com "2=$link"

# At 80 columns the build date gives way to the settings.
date=' +\([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\)'
[ "$e2e_columns" -lt 100 ] && date=''
status='^Orvel Ventra tester 4\.00 +\(D-0\) \(F-CV\) +\(SP: D 1, 9600, N, 8, 1\)'$date' +T:\* +R:\*'
e2e_wait_for "$status"
[ "$(e2e_row 1)" = "$(printf "%-${e2e_columns}s" ' File   Serial Setup   Device   Function   BANK   Help')" ] ||
    e2e_fail "menu bar: '$(e2e_row 1)'"
[ "$(e2e_cells 2 0 80)" = "$(printf '%-80s' _)" ] || e2e_fail "row 2 is not the cursor on a blank row"
e2e_view
for row in $(seq 3 $((1 + VIEW_ROWS))); do
    [ -z "$(e2e_cells "$row" 0 "$e2e_columns" | tr -d ' ')" ] || e2e_fail "row $row is not blank"
done
# The key bar on the last row: scroll keys only when there is something to scroll.
bar=$(e2e_row $((e2e_lines - 1)))
if [ "$VIEW_ROWS" -lt 30 ]; then
    [[ $bar == "F1 Help  F2 Statistics  F3 Line  F10 Menu  PgUp/PgDn Scroll "*"Rows 1-$VIEW_ROWS/30  v " ]] || e2e_fail "key bar: '$bar'"
else
    [ "$bar" = "$(printf "%-${e2e_columns}s" 'F1 Help  F2 Statistics  F3 Line  F10 Menu  F4 Pumps')" ] || e2e_fail "key bar: '$bar'"
fi
# The terminal's own title is the full status line.
title=$(tmux -L "$socket" display -p '#{pane_title}')
grep -qE '^Orvel Ventra tester 4\.00  \(D-0\) \(F-CV\)  \(SP: D 1, 9600, N, 8, 1\)          \(' <<<"$title" ||
    e2e_fail "terminal title: $title"

# Serial Setup > COM PORT > COM 2 with mnemonics; BAUD RATE > 4800 with arrows.
e2e_keys M-s c 2
e2e_wait_for '\(SP: D 2, 9600, N, 8, 1\)'
e2e_keys F10 Right Down Down Right Down Enter
e2e_wait_for '\(SP: D 2, 4800, N, 8, 1\)'
# An open menu shows its items; Esc closes level by level and changes nothing.
e2e_keys M-s p
e2e_wait_for '\| PARITY +> \|'
e2e_keys Escape Escape Escape
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q 'PARITY'" || e2e_fail "Esc did not close the menu"
# Back to 9600 and START SERIAL PORT ("P" is shared by PARITY and START SERIAL PORT).
e2e_keys M-s b 9
e2e_wait_for '\(SP: D 2, 9600, N, 8, 1\)'
e2e_keys M-s p p Enter
e2e_wait_for '\(SP: A 2, 9600, N, 8, 1\)'
# Polling: requests and replies flip T and R, and replies reach the screen.
e2e_wait_for 'T:0 +R:'
e2e_wait_for 'R:0'
e2e_wait_for 'P# 01 S: '
# Device 3 and 13: the next requests go to address 03.
e2e_keys M-d 3
e2e_wait_for '\(D-3\)'

e2e_keys M-f Enter e
e2e_wait_exit
[ "$(cat "$work/exit")" = 0 ] || e2e_fail "exit code $(cat "$work/exit")"
echo "PASS"
