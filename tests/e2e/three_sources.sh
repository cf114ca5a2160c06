#!/usr/bin/env bash
# One session told by its three sources: ventra-tester's --log, ventra-sim's --trace and
# ventra-sim --monitor listening to the same line through a tap between the two (every byte
# of both directions copied to the monitor's line, as a two-wire adapter hears them). The
# device has 6 pumps (P# 07-16 refused), loses replies, puts junk before and after replies and
# echoes requests. The field report of each source must give the same figures per address
# wherever each can see them, and each report's All row must be the sum of its addresses.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"
here=$(dirname "$0")
log="$work/site.log"
tap_pid=""
monitor_pid=""
three_sources_cleanup() {
    # Either may have ended already (the tap ends with the simulator's line).
    if [ -n "$tap_pid" ]; then kill "$tap_pid" 2>/dev/null || true; fi
    if [ -n "$monitor_pid" ]; then kill "$monitor_pid" 2>/dev/null || true; fi
    e2e_cleanup
}
trap three_sources_cleanup EXIT

e2e_start_sim --frozen --seed 11 --pumps 6 --fault lost:0.1 --fault noise:0.2 --fault echo:0.2 --fault trailing:0.2
python3 "$here/line_tap.py" "$link" "$work/tester-line" "$work/monitor-line" >"$work/tap.out" &
tap_pid=$!
e2e_until 10 grep -q '^TAP' "$work/tap.out" || e2e_fail "the tap did not come up"
"$sim" --monitor "$work/monitor-line" --trace "$work/monitor.trace" >"$work/monitor.out" &
monitor_pid=$!
e2e_until 10 grep -q '^MONITOR ' "$work/monitor.out" || e2e_fail "the monitor did not come up"

e2e_start_tester --no-settings --com "1=$work/tester-line" --start --log "$log"
e2e_until 120 bash -c "[ \$(grep -c ' rx ' '$log') -ge 80 ] && grep -q ' note echo ' '$log' &&
    grep -q ' note discarded ' '$log' && grep -q ' timeout ' '$log' && grep -q 'refused=1' '$log'" ||
    e2e_fail "the log did not fill: $(grep -c ' rx ' "$log" 2>/dev/null) replies"
e2e_keys F10 Down Enter
e2e_wait_exit
sleep 0.3  # the last bytes reach the monitor
kill "$monitor_pid"
wait "$monitor_pid" || true
monitor_pid=""
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=""

for source in site.log trace monitor.trace; do
    "$tester" --report "$work/$source" -o "$work/$source.html" ||
        e2e_fail "--report $source: exit status $?"
done
python3 "$here/report_figures.py" "tester=$work/site.log.html" "simulator=$work/trace.html" \
    "monitor=$work/monitor.trace.html" || e2e_fail "the three sources tell different stories"
echo "PASS"
