#!/usr/bin/env bash
# The T and R indicators on the screen are the program's own, request by request and reply
# by reply: T flips with every request written, R with every reply read, both starting at
# "*". With the tester held still at moments spread over a minute of polling, the indicators
# on the screen must match the counts of tx and rx lines in its capture log. (A moment that
# falls between a step and its drawing may differ, so a few misses are allowed; indicators
# that lag or stick miss about half the time.) Where the terminal can save and restore its
# cursor the indicators go to it directly, between the two; with E2E_NO_SAVE_CURSOR=1 the
# tester gets a terminal description without them, and curses draws the indicators. Under
# E2E_TERM=vt100, whose description pads its strings ("$<5>"), none of that padding may
# reach the terminal as text, over the status line or the F1 and F2 pages.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

save_cursor=$'\e7'
if [ "${E2E_NO_SAVE_CURSOR:-0}" = 1 ]; then
    mkdir -p "$work/terminfo"
    infocmp -x xterm-256color | sed -E 's/^xterm-256color\|/xterm-nosave|/; s/(^|[[:space:]])(sc|rc)=[^,]*,//g' >"$work/nosave.src"
    tic -x -o "$work/terminfo" "$work/nosave.src" 2>/dev/null || e2e_fail "tic could not compile a terminal description"
    infocmp -x -A "$work/terminfo" xterm-nosave | grep -qE '(^|[[:space:]])(sc|rc)=' && e2e_fail "sc or rc left in xterm-nosave"
    e2e_term=xterm-nosave
    e2e_terminfo=$work/terminfo
fi

e2e_start_sim
log=$work/capture.log
e2e_record=1
e2e_start_tester --com "1=$link" --start --log "$log"
e2e_wait_for 'T:[*0] +R:[*0] *$'
tester_pid=$(pgrep -n -f -- "--com 1=$link") || e2e_fail "no tester process"

indicator() {  # count
    if [ $(($1 % 2)) -eq 0 ]; then echo '*'; else echo 0; fi
}
tries=20 matched=0 flips_t="" flips_r=""
for _ in $(seq "$tries"); do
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
# The F1 and F2 pages with the indicators flipping above them; then, under every terminal
# type (E2E_TERM), no padding of the terminal's description shown as text.
page_closed() { ! e2e_screen_has "$1"; }
for page in "F1:- Keys -" "F2:- Statistics -"; do
    e2e_keys "${page%%:*}"
    e2e_wait_for "${page#*:}"
    sleep 1
    e2e_no_padding
    e2e_keys Escape
    e2e_until 10 page_closed "${page#*:}" || e2e_fail "the page /${page#*:}/ did not close"
done
e2e_no_padding
# The way the indicators went out: straight to the terminal between a cursor save and
# restore, or, without those, through curses.
saves=$(grep -c -F "$save_cursor" "$work/output" || true)
if [ "${E2E_NO_SAVE_CURSOR:-0}" = 1 ]; then
    [ "$saves" -eq 0 ] || e2e_fail "a cursor save went to a terminal without one"
else
    [ "$saves" -gt 0 ] || e2e_fail "no indicator went straight to the terminal"
fi
echo "PASS"
