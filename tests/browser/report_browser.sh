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

python3 "$here/check_report.py" --tester "$tester" --browser "$browser" --work "$work" \
    ${artifacts:+--artifacts "$artifacts"} "$log" "$work/trace" "$work/appended.log" || exit 1
echo "PASS"
