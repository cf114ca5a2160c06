#!/usr/bin/env bash
# ventra-tester on an 80 x 24 terminal: the key bar lists only keys that do something (each
# one is pressed and does it), the F1 page opens and closes, Sale Info scrolls to its last
# row by keys and back and the viewport follows again by itself, a resize to 120 x 40 and
# back keeps the grid exact, and an open menu or About box stays usable across resizes.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

e2e_columns=80
e2e_lines=24
e2e_start_sim --frozen --seed 5 --no-pacing
e2e_start_tester --com "1=$link" --start

bar_is() {  # the key bar's keys, and its mark (empty: none)
    local keys=$1 mark=$2 line
    if [ -n "$mark" ]; then
        # The mark ends a column short of the corner: curses does not write the last cell.
        printf -v line '%s%*s%s ' "$keys" $((80 - ${#keys} - ${#mark} - 1)) '' "$mark"
    else
        printf -v line '%-80s' "$keys"
    fi
    [ "$(e2e_row 23)" = "$line" ]
}
wait_bar() {
    e2e_until 10 bar_is "$1" "$2" || e2e_fail "key bar: '$(e2e_row 23)', expected '$1' and '$2'"
}
row_starts() {  # terminal row, text
    local line
    line=$(e2e_row "$1")
    [ "${line:0:${#2}}" = "$2" ]
}
wait_row() {
    e2e_until 10 row_starts "$1" "$2" || e2e_fail "row $1 is '$(e2e_row "$1")', expected '$2...'"
}

# A whole bank of Current Volume in view, following: rows 1-21 of 30, more below.
wait_row 22 ' H#8 '
e2e_wait_for 'P# 08 S: '
wait_bar 'F1 Help  F2 Statistics  F3 Line  F10 Menu  PgUp/PgDn Scroll' 'Rows 1-21/30  v'

# Every key on the bar does something.
e2e_keys F1
e2e_wait_for '^ \+- Keys -+\+ *$'
e2e_screen_has '\|   PgUp, PgDn +scroll by a page' || e2e_fail "the help page does not list PgUp, PgDn"
e2e_screen_has 'Esc or F1 closes -\+ *$' || e2e_fail "the help page does not say how it closes"
e2e_keys Escape
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q -- '- Keys -'" || e2e_fail "Esc did not close the help page"
e2e_keys F1
e2e_wait_for '- Keys -'
e2e_keys F1
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q -- '- Keys -'" || e2e_fail "F1 did not close the help page"
e2e_keys F3
e2e_wait_for '^ Line: live'
wait_bar 'Space Pause  Up/Down Scroll  Enter Frame  00-99 Address  * All  F3/Esc Close' ''
e2e_keys F3
wait_bar 'F1 Help  F2 Statistics  F3 Line  F10 Menu  PgUp/PgDn Scroll' 'Rows 1-21/30  v'
e2e_keys F10 Down
e2e_wait_for '\| Exit +\|'
e2e_keys Escape Escape
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q '| Exit'" || e2e_fail "Esc did not close the menu"
e2e_keys PgDn
wait_bar 'F1 Help  F2 Statistics  F10 Menu  PgUp/PgDn Scroll  End Follow' 'Rows 10-30/30 ^ '
wait_row 5 ' P# 05 S: '   # screen row 12: the second band's headers
e2e_keys PgUp
wait_bar 'F1 Help  F2 Statistics  F10 Menu  PgUp/PgDn Scroll  End Follow' 'Rows 1-21/30  v'
e2e_keys End
wait_bar 'F1 Help  F2 Statistics  F3 Line  F10 Menu  PgUp/PgDn Scroll' 'Rows 1-21/30  v'

# Resize to 120 x 40 and back: the same grid, whole, with no scroll keys; and back again.
grid_of() {  # the first n screen rows in view from the terminal's row 2, cursor masked
    e2e_screen | sed -n "3,$((2 + $1))p" | tr '_' ' ' | awk '{ printf "%-80.80s|%s\n", $0, substr($0, 81) }'
}
small=$(grid_of 21)
e2e_resize 120 40
wait_bar_wide() { [ "$(e2e_row 39)" = "$(printf '%-120s' 'F1 Help  F2 Statistics  F3 Line  F10 Menu  F4 Pumps')" ]; }
e2e_until 10 wait_bar_wide || e2e_fail "key bar at 120 x 40: '$(e2e_row 39)'"
wide=$(grid_of 30)
[ "$(head -n 21 <<<"$wide")" = "$small" ] || e2e_fail "rows 0-20 at 120 x 40 differ from 80 x 24:
$wide
---
$small"
while IFS= read -r line; do
    [ -z "$(tr -d ' |' <<<"${line:80}")" ] || e2e_fail "something right of the grid: '$line'"
done <<<"$wide"
for row in $(seq 32 38); do
    [ -z "$(e2e_cells "$row" 0 120 | tr -d ' ')" ] || e2e_fail "row $row between the grid and the key bar is not blank"
done
e2e_resize 80 24
wait_bar 'F1 Help  F2 Statistics  F3 Line  F10 Menu  PgUp/PgDn Scroll' 'Rows 1-21/30  v'
[ "$(grid_of 21)" = "$small" ] || e2e_fail "the grid after 120 x 40 and back differs"

# Sale Info: the viewport follows its cell down to its last line; by keys to the top,
# to the last row and back; then, without a key, it follows again by itself.
e2e_keys M-f f Enter i
e2e_wait_for '\(F-SI\)'
wait_bar 'F1 Help  F2 Statistics  F3 Line  F10 Menu  PgUp/PgDn Scroll' 'Rows 8-28/30 ^v'
wait_row 22 ' CA8 '
e2e_keys Home
wait_bar 'F1 Help  F2 Statistics  F10 Menu  PgUp/PgDn Scroll  End Follow' 'Rows 1-21/30  v'
wait_row 3 ' P# 01 S: '
wait_row 4 ' VL1 '
e2e_keys PgDn
wait_bar 'F1 Help  F2 Statistics  F10 Menu  PgUp/PgDn Scroll  End Follow' 'Rows 10-30/30 ^ '
wait_row 20 ' CA8 '
e2e_keys Up Up
wait_bar 'F1 Help  F2 Statistics  F10 Menu  PgUp/PgDn Scroll  End Follow' 'Rows 8-28/30 ^v'
wait_row 22 ' CA8 '
e2e_keys PgUp
wait_bar 'F1 Help  F2 Statistics  F10 Menu  PgUp/PgDn Scroll  End Follow' 'Rows 1-21/30  v'
wait_row 3 ' P# 01 S: '
start=$SECONDS
e2e_until 15 bar_is 'F1 Help  F2 Statistics  F3 Line  F10 Menu  PgUp/PgDn Scroll' 'Rows 8-28/30 ^v' ||
    e2e_fail "the viewport did not follow again without a key: '$(e2e_row 23)'"
[ $((SECONDS - start)) -ge 4 ] || e2e_fail "the viewport followed again after $((SECONDS - start)) s, not about 6 s"

# An open menu across resizes, smaller than the minimum too, then chosen from.
e2e_keys M-s
e2e_wait_for '\| COM PORT +> \|'
e2e_resize 120 40
e2e_wait_for '^ File   Serial Setup'
e2e_resize 70 20
e2e_wait_for 'needs a terminal of at least 80 x 24'
e2e_resize 80 24
e2e_wait_for '\| COM PORT +> \|'
e2e_keys c 2
e2e_wait_for '\(SP: A 2, 9600, N, 8, 1\)'
# An About box across a resize: still there, still closed by Enter.
e2e_keys M-h a
e2e_wait_for '- About -'
e2e_resize 120 40
e2e_wait_for '- About -'
e2e_resize 80 24
e2e_wait_for '- About -'
e2e_keys Enter
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q -- '- About -'" || e2e_fail "Enter did not close the About box"
wait_bar 'F1 Help  F2 Statistics  F3 Line  F10 Menu  PgUp/PgDn Scroll' 'Rows 8-28/30 ^v'

e2e_keys M-f Enter e
e2e_wait_exit
[ "$(cat "$work/exit")" = 0 ] || e2e_fail "exit code $(cat "$work/exit")"
echo "PASS"
