#!/usr/bin/env bash
# The statistics page (F2): over the screen, live while polling goes on, within 80 columns
# with every column at 80 x 24 too; read by column heading and row name, as an operator reads
# it; F2 again closes it and the grid is there as polling left it, nothing of the page behind.
# A frozen device without faults gives the same replies every time round the bank, so the
# grid after the page must be the grid before it (the screen's cursor aside).
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"
read_page="$(dirname "$0")/../support/stats_page.py"

e2e_start_sim --frozen
e2e_start_tester --com "1=$link" --start
e2e_wait_for '^F1 Help  F2 Statistics  F3 Line  F10 Menu'
e2e_until 30 bash -c "[ \$(grep -c ' tx ' '$work/trace') -ge 10 ]" || e2e_fail "too few replies"
grid() {
    e2e_screen | sed -n '3,32p' | awk '{ printf "%-80.80s\n", $0 }'
}
grid >"$work/before"

# Figures of the page as it is now: a row, then column headings; one a line.
figures() {
    e2e_screen >"$work/page"
    python3 "$read_page" "$work/page" "$@"
}
e2e_keys F2
e2e_wait_for '^ *\+- Statistics -+\+'
e2e_screen_has 'No capture log' || e2e_fail "the page does not say there is no log"
# Every column of the program's table (--list columns), by its heading.
table=$("$tester" --list columns)
field_of() {  # field: that field of every entry, one a line, the field found by its name
    awk -F'\t' -v want="$1" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == want) f = i; next } { print $f }' <<<"$table"
}
mapfile -t headings < <(field_of heading)
mapfile -t keeps < <(field_of keep)
if [ ${#headings[@]} -eq 0 ] || [ ${#keeps[@]} -ne ${#headings[@]} ]; then
    e2e_fail "ventra-tester --list columns: $table"
fi
columns=$(figures --columns | tr '\n' ',')
for column in "${headings[@]}"; do
    [[ ",$columns" == *",$column,"* ]] || e2e_fail "no column $column: $columns"
done
read -r -d '' requests timeouts refused bad echoes discarded median last < <(figures 00 Requests Time-outs Refused \
    "Bad check" Echoes Discarded Med "Last good") || true
[[ $requests =~ ^[0-9]+$ ]] || e2e_fail "no row for address 00"
[ "$timeouts $refused $bad $echoes $discarded" = "0 0 0 0 0" ] ||
    e2e_fail "address 00 shows time-outs, refusals, bad check bytes, echoes or discards without faults: $timeouts $refused $bad $echoes $discarded"
[[ $median =~ ^[0-9]+$ ]] || e2e_fail "no median reply time: $median"
[[ $last =~ ^[0-9]+s$ ]] || e2e_fail "address 00's last good reply: '$last'"
first=$(figures All Requests)
follows() { [ "$(figures All Requests)" -gt "$first" ]; }
e2e_until 10 follows || e2e_fail "the page does not follow the polling"
# Everything of the page within the terminal: at 100 columns every column has room, at 80 x 24
# the page is no wider than 80.
within() {  # columns
    e2e_screen | sed -n '2,/Esc or F2 closes/p' | awk -v w="$1" 'length($0) > w && substr($0, w + 1) ~ /[^ ]/ { exit 1 }'
}
within_80() { within 80; }
within 100 || e2e_fail "the page is wider than the terminal"
e2e_screen_has 'Too narrow for' && e2e_fail "a column left out at 100 columns"
e2e_resize 80 24
e2e_wait_for '^ *\+- Statistics -+\+'
e2e_until 10 within_80 || e2e_fail "the page is wider than 80 at 80 x 24"
# At 80 columns the columns of the lowest keep give way first, and the page names what it
# left out: every column shown keeps more than every column left out, and those that are
# always kept stay.
narrow=$(figures --columns | tr '\n' ',')
lowest_shown=1000 highest_left=-1
for i in "${!headings[@]}"; do
    column=${headings[$i]} keep=${keeps[$i]}
    [ "$keep" = always ] && keep=1000
    if [[ ",$narrow" == *",$column,"* ]]; then
        [ "$keep" -lt "$lowest_shown" ] && lowest_shown=$keep
    else
        e2e_screen_has "Too narrow for .*$column" || e2e_fail "$column left out at 80 x 24 without a word: $narrow"
        [ "$keep" -lt 1000 ] || e2e_fail "$column, always kept, left out at 80 x 24: $narrow"
        [ "$keep" -gt "$highest_left" ] && highest_left=$keep
    fi
done
[ "$highest_left" -lt "$lowest_shown" ] ||
    e2e_fail "at 80 x 24 a column of keep $highest_left left out before one of keep $lowest_shown: $narrow"
e2e_resize 100 40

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
