#!/usr/bin/env bash
# Device control bytes on a real terminal: the simulator puts CR, BEL, NUL, 0x9B, escape
# sequences and line feeds inside the reply fields. The grid must be exactly what the
# terminal writer and the views make of those replies (replayed from the simulator's
# trace), every control byte left in a cell must show as a placeholder, and nothing may
# reach the terminal raw: the status line and the menu bar stay intact and nothing is
# drawn outside the 80 x 30 grid but the key bar on the last row.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"
replay=$3

e2e_start_sim --frozen --seed 7 --fault controls
e2e_start_tester --com "1=$link" --start

e2e_until 20 bash -c "[ \$(grep -c ' tx ' '$work/trace') -ge 12 ]" || e2e_fail "too few replies in the trace"
grep -q ' fault kind=controls' "$work/trace" || e2e_fail "no controls fault was injected"

# Hold the tester still, so that its screen and the trace can be compared.
pane_pid=$(tmux -L "$socket" display -p '#{pane_pid}')
tester_pid=$(ps -o pid= --ppid "$pane_pid" | tr -d ' ' | head -1)
[ -n "$tester_pid" ] || e2e_fail "no tester process"
kill -STOP "$tester_pid"
sleep 0.3
e2e_screen | awk 'NR >= 3 && NR <= 32 { printf "%-80.80s\n", $0 }' >"$work/grid"
"$replay" "$work/trace" 4 >"$work/expected"
kill -CONT "$tester_pid"
matched=0
while IFS= read -r header; do
    block=$(sed -n "/^$header\$/,+30p" "$work/expected" | tail -n 30)
    if [ "$block" = "$(cat "$work/grid")" ]; then matched=1; fi
done < <(grep '^== ' "$work/expected")
if [ $matched -ne 1 ]; then
    echo "--- terminal grid:" >&2
    cat "$work/grid" >&2
    echo "--- writer's grids:" >&2
    cat "$work/expected" >&2
    e2e_fail "the terminal's grid is none of the writer's grids after the last replies"
fi

e2e_screen_has '^Orvel Ventra tester 4\.00 +\(D-0\) \(F-CV\) +\(SP: A 1, 9600, N, 8, 1\) +\(.*\) +T:[*0] +R:[*0] *$' ||
    e2e_fail "status line damaged: $(e2e_row 0)"
[ "$(e2e_row 1)" = "$(printf '%-100s' ' File   Serial Setup   Device   Function   BANK   Help')" ] ||
    e2e_fail "menu bar damaged: '$(e2e_row 1)'"
for row in $(seq 2 38); do
    rest=$(e2e_cells "$row" 80 20)
    [ -z "${rest// /}" ] || e2e_fail "row $row has something right of the grid: '$rest'"
done
for row in $(seq 32 38); do
    [ -z "$(e2e_cells "$row" 0 100 | tr -d ' ')" ] || e2e_fail "row $row below the grid is not blank"
done
[ "$(e2e_row 39)" = "$(printf '%-100s' 'F1 Help  F2 Statistics  F3 Line  F10 Menu  F4 Pumps')" ] || e2e_fail "key bar damaged: '$(e2e_row 39)'"
# The placeholders are drawn in reverse video. A reply's ESC [2J can leave the grid blank at
# any one moment, so look at a few moments until one shows a control byte's cell.
placeholder=0
for _ in $(seq 1 30); do
    kill -STOP "$tester_pid"
    escaped=$(e2e_screen -e)
    kill -CONT "$tester_pid"
    if grep -q $'\e\\[7m?' <<<"$escaped"; then
        placeholder=1
        break
    fi
    sleep 0.3
done
[ $placeholder -eq 1 ] || e2e_fail "no placeholder in reverse video"
# And the tester still answers to its menu.
e2e_keys M-s c 4
e2e_wait_for '\(SP: A 4, 9600, N, 8, 1\)'
echo "PASS"
