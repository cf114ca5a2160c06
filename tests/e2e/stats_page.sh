#!/usr/bin/env bash
# The statistics page (F2): over the screen, live while polling goes on, within 80 columns;
# F2 again closes it and the grid is there as polling left it, nothing of the page behind.
# A frozen device without faults gives the same replies every time round the bank, so the
# grid after the page must be the grid before it (the screen's cursor aside).
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

e2e_start_sim --frozen
e2e_start_tester --com "1=$link" --start
e2e_wait_for '^F1 Help  F2 Statistics  F10 Menu'
e2e_until 30 bash -c "[ \$(grep -c ' tx ' '$work/trace') -ge 10 ]" || e2e_fail "too few replies"
grid() {
    e2e_screen | sed -n '3,32p' | awk '{ printf "%-80.80s\n", $0 }'
}
grid >"$work/before"

e2e_keys F2
e2e_wait_for '^ *\+- Statistics -+\+'
e2e_screen_has '\| Addr +Requests +Replies +Time- +Refused +Bad +Echoes +Min +Med +P95 +Max +Last +\|' ||
    e2e_fail "no table header"
# A figure of the page by its row (the address, or All) and its column's heading: each
# figure ends where its heading does (two-line headings: the word on either line).
figure() {  # row heading
    e2e_screen | python3 -c '
import re, sys
row, heading = sys.argv[1], sys.argv[2]
lines = [l.rstrip("\n") for l in sys.stdin]
top = next(i for i, l in enumerate(lines) if re.search(r"\| Addr ", l))
ends = {}
for l in lines[top:top + 2]:
    for m in re.finditer(r"[^ |]+", l):
        ends.setdefault(m.group(), m.end())
for l in lines[top + 2:]:
    words = {m.end(): m.group() for m in re.finditer(r"[^ |]+", l)}
    if words.get(ends["Addr"]) == row:
        print(words.get(ends[heading], ""))
        break
' "$1" "$2"
}
for heading in Time- Refused Bad Echoes; do
    [ "$(figure 00 "$heading")" = 0 ] || e2e_fail "address 00: $heading $(figure 00 "$heading") on a good line"
done
for heading in Requests Replies; do
    [ "$(figure 00 "$heading")" -ge 1 ] || e2e_fail "no row for address 00 ($heading: '$(figure 00 "$heading")')"
done
grep -qE '^[0-9]+s$' <<<"$(figure 00 good)" || e2e_fail "address 00's last good reply: '$(figure 00 good)'"
e2e_screen_has 'No capture log' || e2e_fail "the page does not say there is no log"
first=$(figure All Requests)
more() { [ "$(figure All Requests)" -gt "$first" ]; }
e2e_until 10 more || e2e_fail "the page does not follow the polling"
# Everything of the page within 80 columns.
e2e_screen | sed -n '2,/Esc or F2 closes/p' | awk 'length($0) > 80 && substr($0, 81) ~ /[^ ]/ { exit 1 }' ||
    e2e_fail "the page is wider than 80"

e2e_keys F2
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q 'Statistics -'" || e2e_fail "F2 did not close the page"
sleep 2  # more than a whole bank round at 9600 baud
grid >"$work/after"
python3 - "$work/before" "$work/after" <<'PY' || e2e_fail "the grid differs after the page: $(diff "$work/before" "$work/after")"
import sys
before, after = (open(p).read().split('\n') for p in sys.argv[1:3])
for b, a in zip(before, after):
    for x, y in zip(b, a):
        if x != y and '_' not in (x, y):
            sys.exit(1)
PY
e2e_screen | grep -qE 'Reply time|Requests' && e2e_fail "something of the page is left"
echo "PASS"
