#!/usr/bin/env bash
# ventra-tester --send over a real pseudo-terminal against ventra-sim, with no terminal: the
# reply is the one ventra-sim --reply-for gives for the same frame, printed as the capture
# log's tx and rx lines (exit 0); a request nobody answers is a time-out (exit 1); bad
# input, and a letter that changes the device without --yes, are usage errors (exit 2)
# with a reason and nothing on the line; with --yes Load Total reaches the device. Then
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
