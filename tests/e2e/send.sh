#!/usr/bin/env bash
# ventra-tester --send over a real pseudo-terminal against ventra-sim, with no terminal: the
# reply is the one ventra-sim --reply-for gives for the same frame, printed as the capture
# log's tx and rx lines (exit 0); a request nobody answers is a time-out (exit 1); bad
# input, and a letter that changes the device without --yes, are usage errors (exit 2)
# with a reason and nothing on the line; with --yes Load Total reaches the device. A refusal
# exits 1 and the summary counts it; a closed output (| head -1) ends the run with exit 1 and
# lets the port go; SIGINT during a slow reply takes the reply, a second one stops at once; one
# that dies of SIGABRT lets the port go too. Then
# Device > Send Request... in the program's screen while it polls: Reset Totals shows its
# frame and asks; N sends nothing, Y sends it and the box shows the device's reply.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

e2e_start_sim --frozen --seed 4
requests_heard() { grep -cE '^ *[0-9.]+ (rx|drop) ' "$work/trace" || true; }

# A key's value in a line of the log's format; hex= runs to text=.
field() {  # line key
    case $2 in
    hex) sed -n 's/.* hex=\(.*\) text=.*/\1/p' <<<"$1" ;;
    *) grep -oE " $2=[^ ]*" <<<"$1" | head -1 | cut -d= -f2 ;;
    esac
}

status=0
"$tester" --send 03 V ' 000 001 002 003 004 005 006 007' --com "1=$link" </dev/null >"$work/out" 2>"$work/err" ||
    status=$?
[ "$status" = 0 ] || { cat "$work/out" "$work/err" >&2; e2e_fail "--send V: exit status $status"; }
head -1 "$work/out" | grep -qE '^0\.000000 note start program=ventra-tester .* com=1 path=' ||
    e2e_fail "no start note: $(head -1 "$work/out")"
tx=$(grep -E '^[0-9.]+ tx ' "$work/out")
rx=$(grep -E '^[0-9.]+ rx ' "$work/out")
[ "$(field "$tx" addr) $(field "$tx" cmd) $(field "$tx" len)" = "03 V 38" ] || e2e_fail "tx line: $tx"
[ "$(field "$tx" hex)" = "$(e2e_request_hex 3 V ' 000 001 002 003 004 005 006 007')" ] || e2e_fail "the frame: $tx"
expected=$("$sim" --frozen --seed 4 --reply-for "$(field "$tx" hex)")
[ "$(field "$rx" hex)" = "$expected" ] || e2e_fail "the reply $(field "$rx" hex) is not ventra-sim's $expected"
[ "$(field "$rx" check)" = ok ] || e2e_fail "check verdict: $rx"
[ -n "$(field "$rx" reply-ms)" ] || e2e_fail "no reply time: $rx"
[ "$(requests_heard)" = 1 ] || e2e_fail "the device heard $(requests_heard) requests, not 1"
echo "ok: --send V, the reply ventra-sim gives for the frame, exit 0"

# Repeated, with a payload of escapes: each request the same frame.
status=0
"$tester" --send 3 Y '\x2000' --repeat 3 --interval 100 --com "1=$link" </dev/null >"$work/out" 2>"$work/err" ||
    status=$?
[ "$status" = 0 ] || { cat "$work/out" "$work/err" >&2; e2e_fail "--send Y --repeat 3: exit status $status"; }
[ "$(grep -cE '^[0-9.]+ tx addr=03 cmd=Y .* hex=3A 30 33 59 20 30 30 04 06 ' "$work/out")" = 3 ] ||
    { cat "$work/out" >&2; e2e_fail "not three Y requests"; }
[ "$(grep -cE '^[0-9.]+ rx addr=03 cmd=Y .* check=ok ' "$work/out")" = 3 ] || e2e_fail "not three replies"
echo "ok: --repeat 3, a payload with \\xHH"

# Bad input: a reason, exit 2, nothing on the line.
before=$(requests_heard)
longest=$(printf 'a%.0s' $(seq 498))
while IFS='|' read -r address letter payload reason; do
    status=0
    "$tester" --send "$address" "$letter" "$payload" --com "1=$link" </dev/null >"$work/out" 2>"$work/err" ||
        status=$?
    [ "$status" = 2 ] || e2e_fail "--send '$address' '$letter' '${payload:0:20}': exit status $status, not 2"
    grep -qF -- "$reason" "$work/err" || e2e_fail "--send '$address' '$letter': no reason \"$reason\": $(cat "$work/err")"
    [ ! -s "$work/out" ] || e2e_fail "--send '$address' '$letter': output on a usage error"
done <<EOF
100|V| 00|00 to 99
x3|V| 00|00 to 99
03|v| 00|A to Z
03|1| 00|A to Z
03|VV| 00|A to Z
03|Y| 0\x040|EOT
03|Y|${longest}a|longer than a request can carry
03|L|0110123456789|Load Total
03|R||Reset Totals
03|O|WayneCL|dispenser type
03|Q||does not know
EOF
sleep 0.3
[ "$(requests_heard)" = "$before" ] || e2e_fail "a refused request reached the device"
echo "ok: bad input and L, R, O, unknown letters without --yes: exit 2, nothing sent"

status=0
"$tester" --send 03 L 0110123456789 --yes --com "1=$link" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 0 ] || { cat "$work/out" "$work/err" >&2; e2e_fail "--send L --yes: exit status $status"; }
e2e_until 5 grep -q 'note load-total pump=01 hose=2 total=1234567.89 addr=03' "$work/trace" ||
    e2e_fail "the device did not load the total"
echo "ok: --send L --yes loads the total"

# Nobody at address 25: a time-out, exit 1.
status=0
"$tester" --send 25 Z --com "1=$link" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || e2e_fail "--send to nobody: exit status $status, not 1"
grep -qE '^[0-9.]+ timeout addr=25 cmd=Z ' "$work/out" || { cat "$work/out" >&2; e2e_fail "no timeout line"; }
# A port that cannot be opened: 1, with the reason.
status=0
"$tester" --send 03 Z --com "1=$work/nothing-here" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || e2e_fail "--send on a missing port: exit status $status, not 1"
grep -q 'nothing-here' "$work/err" || e2e_fail "the missing port's path not named: $(cat "$work/err")"
echo "ok: a time-out and a missing port: exit 1"

# A refusal is no good reply: exit 1, and the summary counts it.
status=0
"$tester" --send 03 Z 99 --com "1=$link" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || e2e_fail "--send refused: exit status $status, not 1"
grep -qE '^[0-9.]+ rx addr=03 cmd=Z .* refused=1' "$work/out" || { cat "$work/out" >&2; e2e_fail "no refusal"; }
[ "$(field "$(grep -E '^[0-9.]+ summary ' "$work/out" | grep -v ' addr=')" refused)" = 1 ] ||
    e2e_fail "the summary does not count the refusal: $(grep summary "$work/out")"
echo "ok: a refusal: exit 1, counted in the summary"

# A closed output (| head -1): exit 1 with the reason, not SIGPIPE; the port let go, so the
# next --send opens it.
statuses=$("$tester" --send 03 Z --repeat 100 --com "1=$link" </dev/null 2>"$work/err" | head -1 >"$work/out"
    echo "${PIPESTATUS[0]}")
[ "$statuses" = 1 ] || e2e_fail "--send into head -1: exit status $statuses, not 1: $(cat "$work/err")"
grep -q 'standard output failed (Broken pipe)' "$work/err" || e2e_fail "the closed output not told: $(cat "$work/err")"
grep -q ' note start ' "$work/out" || e2e_fail "head -1 got no start note"
status=0
"$tester" --send 03 Z --com "1=$link" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 0 ] || e2e_fail "the --send after a closed output: exit status $status: $(cat "$work/err")"
echo "ok: a closed output ends the run with exit 1, and the next --send gets the port"

# Stop signals during a slow reply (800 ms), on a simulator of their own: the first lets the
# exchange end as the device ends it, the second ends the run at once.
"$sim" --link "$work/slow" --trace "$work/slow.trace" --frozen --reply-delay 800 >"$work/slow.out" &
slow_pid=$!
trap 'kill "$slow_pid" 2>/dev/null || true; e2e_cleanup' EXIT
e2e_until 10 grep -q '^PTY ' "$work/slow.out" || e2e_fail "the slow ventra-sim did not come up"
while IFS='|' read -r repeat signals expected told replies; do
    case="--repeat $repeat, $signals signal(s)"
    "$tester" --send 03 Z --repeat "$repeat" --com "1=$work/slow" </dev/null >"$work/out" 2>"$work/err" &
    pid=$!
    e2e_until 5 grep -qE '^[0-9.]+ tx ' "$work/out" || e2e_fail "$case: no request went out"
    sleep 0.2
    for _ in $(seq "$signals"); do
        kill -INT "$pid"
        sleep 0.05
    done
    status=0
    wait "$pid" || status=$?
    [ "$status" = "$expected" ] || e2e_fail "$case: exit status $status, not $expected: $(cat "$work/err")"
    [ "$(grep -cE '^[0-9.]+ tx ' "$work/out")" = 1 ] || e2e_fail "$case: not one request: $(cat "$work/out")"
    [ "$(grep -cE '^[0-9.]+ rx addr=03 cmd=Z .* check=ok ' "$work/out")" = "$replies" ] ||
        e2e_fail "$case: not $replies reply: $(cat "$work/out")"
    if grep -qE '^[0-9.]+ timeout ' "$work/out"; then e2e_fail "$case: a time-out made by the stop"; fi
    if [ -n "$told" ]; then
        grep -qF -- "$told" "$work/err" || e2e_fail "$case: no \"$told\": $(cat "$work/err")"
    fi
    if [ "$replies" = 1 ]; then
        ms=$(field "$(grep -E '^[0-9.]+ rx ' "$work/out")" reply-ms)
        [ "$ms" -ge 700 ] || e2e_fail "$case: the reply came in $ms ms, not the device's 800"
    fi
done <<EOF
1|1|0||1
3|1|1|stopped after 1 of 3 requests|1
3|2|1|stopped at once|0
EOF
echo "ok: a stop signal during a slow reply takes the reply; a second stops at once"

# A fatal signal ends the run as it would (no core here), but takes the port's mark off first.
ulimit -c 0
"$tester" --send 03 Z --repeat 3 --com "1=$work/slow" </dev/null >"$work/out" 2>"$work/err" &
pid=$!
e2e_until 5 grep -qE '^[0-9.]+ tx ' "$work/out" || e2e_fail "SIGABRT: no request went out"
kill -ABRT "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = $((128 + 6)) ] || e2e_fail "SIGABRT: exit status $status"
status=0
"$tester" --send 03 Z --com "1=$work/slow" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 0 ] || e2e_fail "the --send after one that died of SIGABRT: exit status $status: $(cat "$work/err")"
kill "$slow_pid"
wait "$slow_pid" || true
echo "ok: a run that dies of SIGABRT lets the port go"

for args in "--send 03" "--repeat 2" "--yes" "--send 03 Z --scan" "--send 03 Z --log x.log" \
    "--send 03 Z --repeat 0" "--send 03 Z --interval -5" "--send 03 Z --com 1=/a --com 2=/b"; do
    status=0
    # shellcheck disable=SC2086  # split on purpose: each case is a list of options
    "$tester" $args </dev/null >/dev/null 2>"$work/err" || status=$?
    [ "$status" = 2 ] || e2e_fail "'$args': exit status $status, not 2"
done
echo "ok: option errors: exit 2"

# The Send Request box while polling goes on.
e2e_start_tester --com "1=$link" --start
e2e_wait_for '^F1 Help  F2 Statistics  F3 Line  F10 Menu'
e2e_keys M-d r
e2e_wait_for '\+- Send Request -'
e2e_keys 03 Tab R Enter
e2e_wait_for '\| Frame   3A 30 33 52 04 0D +\|'
e2e_screen_has 'R Reset Totals: ' || e2e_fail "the box does not say what R does"
e2e_keys Enter
e2e_wait_for 'Send it to address 03\? Y sends it, N or Esc does not'
e2e_keys n
e2e_wait_for '\| Not sent\. +\|'
sleep 0.5
grep -q 'note reset-totals' "$work/trace" && e2e_fail "Reset Totals sent though N was the answer"
e2e_keys Enter
e2e_wait_for 'Send it to address 03\?'
e2e_keys y
e2e_wait_for '\| Reply   3A 30 33 52 30 04 5D +\|'
e2e_screen_has 'Reply, check byte ok, [0-9]+ ms after the request\.' || e2e_fail "no verdict and reply time"
grep -q 'note reset-totals addr=03' "$work/trace" || e2e_fail "the device did not reset its totals"
# Polling went on around it.
e2e_until 10 bash -c "grep -E ' rx addr=00 cmd=V ' '$work/trace' | tail -1 | grep -q ." || e2e_fail "polling stopped"
e2e_keys Escape
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q 'Send Request'" || e2e_fail "Esc did not close the box"
echo "ok: the Send Request box: N sends nothing, Y sends it and shows the reply"
echo "PASS"
