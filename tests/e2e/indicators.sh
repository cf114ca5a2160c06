#!/usr/bin/env bash
# The T and R indicators on the screen are the program's own, request by request and reply
# by reply: T flips with every request written, R with every reply read, both starting at
# "*". With the tester held still at moments spread over a minute of polling, the indicators
# on the screen must match the counts of tx and rx lines in its capture log. (A moment that
# falls between a step and its drawing may differ, so a few misses are allowed; indicators
# that lag or stick miss about half the time.)
. "$(dirname "$0")/lib.sh" "$1" "$2"

e2e_start_sim
log=$work/capture.log
e2e_start_tester --com "1=$link" --start --log "$log"
e2e_wait_for 'T:[*0] +R:[*0] *$'
tester_pid=$(pgrep -n -f -- "--com 1=$link") || e2e_fail "no tester process"

indicator() {  # count
    if [ $(($1 % 2)) -eq 0 ]; then echo '*'; else echo 0; fi
}
tries=20 matched=0 flips_t="" flips_r=""
for try in $(seq "$tries"); do
    kill -STOP "$tester_pid"
    sleep 0.05
    status=$(e2e_row 0)
    requests=$(grep -c ' tx ' "$log" || true)
    replies=$(grep -c ' rx ' "$log" || true)
    kill -CONT "$tester_pid"
    # "T:x  R:y", or "T:x R:y" where the status line is fitted to 80 columns.
    shown=$(grep -oE 'T:. +R:.' <<<"$status" | tr -d ' ' || true)
    expected="T:$(indicator "$requests")R:$(indicator "$replies")"
    [ "$shown" = "$expected" ] && matched=$((matched + 1))
    flips_t="$flips_t${shown:2:1}" flips_r="$flips_r${shown: -1}"
    sleep 0.$((RANDOM % 9 + 1))
done
echo "indicators matched the log at $matched of $tries moments (T: $flips_t, R: $flips_r)"
[ "$matched" -ge $((tries - 3)) ] || e2e_fail "the indicators on the screen do not follow the requests and replies"
# Both took both values over the moments looked at.
for seen in "$flips_t" "$flips_r"; do
    [[ $seen == *"*"* && $seen == *0* ]] || e2e_fail "an indicator stood still: T $flips_t, R $flips_r"
done
echo "PASS"
