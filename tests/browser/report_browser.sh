#!/usr/bin/env bash
# The field report in a real browser, and the CSV read back. Captures made here: the
# tester's capture log (ventra-tester --log under tmux) against ventra-sim with every fault
# kind, the simulator's own trace of the same run, the log as two runs appended, a log of no
# exchange and a log of hostile bytes (check_report.py makes it). Each report is opened in
# Chromium's headless shell (DOM, screenshot, PDF) and held to the log: check_report.py.
# Usage: report_browser.sh TESTER SIM [ARTIFACTS]   (exit 77: no headless browser here)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../e2e/lib.sh
. "$here/../e2e/lib.sh" "$1" "$2"
artifacts=${3:-}

browser=""
for candidate in chromium-headless-shell chromium; do
    command -v "$candidate" >/dev/null && { browser=$(command -v "$candidate"); break; }
done
[ -n "$browser" ] || { echo "no headless browser (chromium-headless-shell): skipped"; exit 77; }

# Every fault kind the simulator knows (the first word of each line of --list-faults), each
# now and then; the same run every time.
kinds=$("$sim" --list-faults | awk '{ print $1 }')
[ -n "$kinds" ] || e2e_fail "ventra-sim --list-faults named no fault kind"
faults=()
for kind in $kinds; do
    rate=0.05
    [ "$kind" = hangup ] && rate=0.03
    [ "$kind" = endless ] && rate=0.02
    faults+=(--fault "$kind:$rate")
done
e2e_start_sim --frozen --seed 7 "${faults[@]}"
log=$work/site.log
e2e_start_tester --com "1=$link" --start --log "$log"
e2e_until 90 bash -c "[ \$(grep -c ' rx ' '$log') -ge 30 ] && grep -q ' timeout ' '$log' && grep -q 'check=bad' '$log' &&
    grep -q ' note discarded bytes=' '$log' && grep -q ' note echo ' '$log' && grep -q ' note line-up ' '$log'" ||
    e2e_fail "the log did not fill: $(grep -c ' rx ' "$log" 2>/dev/null) replies"
# Price: the status request and the price request, for the screens of both.
e2e_keys M-f f Enter p
e2e_until 30 bash -c "[ \$(grep -c ' rx addr=00 cmd=P ' '$log') -ge 2 ]" || e2e_fail "no Price replies in the log"
e2e_keys F10 Down Enter
e2e_until 20 test -e "$work/exit" || e2e_fail "the tester did not end"
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=""
cat "$log" "$log" >"$work/appended.log"
mv "$work/trace" "$work/faults.trace"

# The commonest site: a device of 6 pumps (the tester asks about 16), a line that hangs up,
# the operator choosing Price and the next bank from the menu and sending a request by hand.
tmux -L "$socket" kill-server 2>/dev/null || true
rm -f "$work/exit"
e2e_start_sim --seed 11 --pumps 6 --fault hangup:0.02 --fault controls:0.02 --fault noise:0.02
common=$work/common.log
e2e_start_tester --com "1=$link" --start --log "$common"
e2e_wait_for '^F1 Help  F2 Statistics  F3 Line  F10 Menu'
e2e_until 60 bash -c "[ \$(grep -c ' note line-up ' '$common') -ge 1 ]" || e2e_fail "the line did not hang up"
e2e_keys M-f f Enter p
e2e_until 20 grep -q ' note function=price' "$common" || e2e_fail "no function note"
e2e_keys F10 Right Right Right Right Enter Enter
e2e_until 20 grep -q ' note bank-increment ' "$common" || e2e_fail "no bank note"
e2e_keys M-d r
e2e_wait_for '\+- Send Request -'
e2e_keys 00 Tab Y Enter
e2e_wait_for '\| Frame   3A 30 30 59 04 09 +\|'
e2e_keys Enter
e2e_until 20 grep -q ' note hand-made addr=00 cmd=Y' "$common" || e2e_fail "no hand-made request in the log"
e2e_keys Escape
e2e_until 90 bash -c "[ \$(grep -c ' note line-up ' '$common') -ge 3 ] && grep -q 'check=bad' '$common'" ||
    e2e_fail "the common site's log did not fill"
e2e_keys F10 Down Enter
e2e_until 20 test -e "$work/exit" || e2e_fail "the tester did not end"

python3 "$here/check_report.py" --tester "$tester" --browser "$browser" --work "$work" \
    ${artifacts:+--artifacts "$artifacts"} "$log" "$work/faults.trace" "$work/appended.log" "$common" || exit 1
echo "PASS"
