#!/usr/bin/env bash
# The Pumps page (F4) at 80 x 24 against a device whose pump P# 02 flows with a hose that has
# stopped counting: the pump's line shows it flowing, its sale and the mark the capture log
# noted; Enter shows its story with that mark, Esc goes back and Esc closes the page. The
# mark's name and hose are read from the log's note, the page by its column headings.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

mkdir -p "$XDG_CONFIG_HOME/ventra-tester"
printf 'pump-not-moving=3\n' >"$XDG_CONFIG_HOME/ventra-tester/ventra-tester.conf"
e2e_start_sim --pump-fault stuck-hose:0:1
e2e_start_tester --com "1=$link" --start --log "$work/site.log"
e2e_wait_for '^F1 Help  F2 Statistics  F3 Line  F10 Menu'
noted() { grep -qE ' note pump-mark addr=00 pump=01 hose=[1-8] ' "$work/site.log"; }
e2e_until 60 noted || e2e_fail "no pump mark for P# 02 in the log: $(grep -c ' rx ' "$work/site.log") replies"
note=$(grep -m1 -E ' note pump-mark addr=00 pump=01 ' "$work/site.log")
what=$(grep -oE ' what=[^ ]+' <<<"$note" | cut -d= -f2)
hose=$(grep -oE ' hose=[0-9]' <<<"$note" | cut -d= -f2)

e2e_keys F4
e2e_wait_for '\+- Pumps at address 00 -+'
# A cell of pump P#'s line by its column's heading: right-aligned figures end under their
# heading; the marks run from theirs to the frame.
cell() {  # pump column
    e2e_screen | python3 -c '
import sys
pump, name = sys.argv[1], sys.argv[2]
rows = [r.rstrip("\n") for r in sys.stdin]
head = next(r for r in rows if " P# " in r and " Marks" in r)
row = next(r for r in rows if r[len(head) - len(head.lstrip("|+ ")) + 0:].lstrip(" |>").startswith(pump + " "))
at = head.index(" " + name) + 1
if name == "Marks":
    text = row[at:].rstrip(" |")
elif name in ("P#", "St"):
    text = row[at:head.index(" ", at)]
else:
    start = len(head[:at - 1].rstrip()) + 1
    text = row[start:at + len(name)]
print(text.strip())
' "$1" "$2"
}
flowing() { [ "$(cell 02 St)" = F ]; }
e2e_until 10 flowing || e2e_fail "P# 02 is not shown flowing"
[ "$(cell 02 H#)" = "$hose" ] || e2e_fail "P# 02's sale is not on hose $hose: '$(cell 02 H#)'"
[ "$(cell 02 Sales)" -ge 1 ] || e2e_fail "P# 02 shows no sale"
[[ "$(cell 02 Marks)" == *"$what"* ]] || e2e_fail "P# 02's marks do not name $what: '$(cell 02 Marks)'"
[ "$(cell 01 Marks)" = "" ] || e2e_fail "P# 01 has marks: '$(cell 01 Marks)'"
within_80() { e2e_screen | awk 'length($0) > 80 && substr($0, 81) ~ /[^ ]/ { exit 1 }'; }
within_80 || e2e_fail "the page is wider than 80 columns"

e2e_keys Down Enter
e2e_wait_for "P# 02 at 00: "
e2e_screen_has "Marks: .*$what x1" || e2e_fail "the story does not name the mark $what"
e2e_screen_has '^.*States, newest first: ' || e2e_fail "the story has no states"
e2e_keys Escape
e2e_wait_for '\+- Pumps at address 00 -+'
e2e_screen_has 'P# 02 at 00: ' && e2e_fail "Esc did not go back to the list"
e2e_keys Escape
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q 'Pumps at address'" || e2e_fail "Esc did not close the page"
echo "PASS"
