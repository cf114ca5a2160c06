#!/usr/bin/env bash
# The Line page (F3) against ventra-sim with noise, echoes, lost replies and hang-ups: paused,
# every event it keeps is an event of the capture log, the same one in the same order, with
# the same length, the same verdict and the same bytes as far as the entry shows them; the
# page is read from its oldest entry to its newest by Home and PgDn, Enter shows a reply's
# whole frame, equal to the log's; paused it stands still while polling goes on, and Space
# makes it live again. Registered at 80 x 24 and at 132 x 43.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

log=$work/capture.log
e2e_start_sim --seed 6 --fault lost:0.1 --fault hangup:0.08 --fault noise:0.3 --fault echo:0.3
e2e_start_tester --com "1=$link" --start --log "$log"
every_kind() {
    grep -qs ' note echo ' "$log" && grep -qs ' note discarded ' "$log" && grep -qs ' timeout ' "$log" &&
        grep -qs ' note line-up ' "$log" && grep -qs ' rx .* check=ok ' "$log"
}
e2e_until 60 every_kind || e2e_fail "the log lacks an echo, a discard, a time-out or a line that came back"
e2e_keys F3
e2e_wait_for '^ Line: live'
e2e_keys Space
e2e_wait_for '^ Line: PAUSED'

# The page's state line: how many events since the start, how many kept.
read -r total kept < <(e2e_screen | sed -n 's/.* | \([0-9]*\) events, the latest \([0-9]*\) kept.*/\1 \2/p')
[ -n "$total" ] || e2e_fail "no count of events on the state line"
rows=$((e2e_lines - 2 - 2))  # the status line, the page's two heading lines, the key bar
first=$((total - kept))
# Each capture with the event its selected entry stands for.
captures=$work/captures
mkdir -p "$captures"
capture() {  # selected event
    e2e_screen >"$captures/$1"
}
capture $((total - 1))
sleep 1
e2e_screen | sed -n '3,$p' | diff -q - <(sed -n '3,$p' "$captures/$((total - 1))") >/dev/null ||
    e2e_fail "the paused page moved"
e2e_keys Home
selected=$first
e2e_until 5 bash -c "tmux -L $socket capture-pane -p | sed -n 4p | grep -q '^>'" || e2e_fail "Home did not select the top entry"
capture "$selected"
moved() {  # the page no longer the one captured last
    ! e2e_screen | sed -n '3,$p' | diff -q - <(sed -n '3,$p' "$captures/$1") >/dev/null
}
while [ "$selected" -lt $((total - 1)) ]; do
    e2e_keys PgDn
    before=$selected
    selected=$((selected + rows - 1))
    [ "$selected" -gt $((total - 1)) ] && selected=$((total - 1))
    e2e_until 5 moved "$before" || e2e_fail "PgDn did not move the selection"
    capture "$selected"
done

"$tester" --list verdicts >"$work/verdicts" || e2e_fail "ventra-tester --list verdicts failed"
python3 "$(dirname "$0")/../support/line_page.py" "$log" "$captures" "$total" "$kept" "$work/verdicts" ||
    e2e_fail "the page and the log differ"

# Enter on the newest reply kept: its whole frame, as the log has it.
# shellcheck disable=SC2016  # an awk program: its $2 and $3 are awk's
line_event='$2 ~ /^(tx|rx|timeout)$/ || ($2 == "note" && $3 ~ /^(echo|discarded|line-down|line-up|unsent)$/)'
reply=$(awk -v total="$total" "$line_event"' { if ($2 == "rx") last = n; if (++n == total) exit } END { print last }' "$log")
if [ -z "$reply" ] || [ "$reply" -lt "$first" ]; then e2e_fail "no reply among the kept events"; fi
e2e_keys End
for ((i = total - 1; i > reply; i--)); do e2e_keys Up; done
e2e_keys Enter
e2e_wait_for '^ 0000 '
frame=$(e2e_screen | sed -n 's/^ [0-9A-F]\{4\}  \(.\{47\}\).*/\1/p' | tr -s ' ' '\n' | grep -v '^$' | tr '\n' ' ')
expected=$(awk -v reply="$reply" "$line_event"' { if (n++ == reply) { sub(/.* hex=/, ""); sub(/ text=.*/, ""); print } }' "$log")
[ "${frame% }" = "$expected" ] || e2e_fail "the whole frame '${frame% }' is not the log's '$expected'"
e2e_keys Escape
e2e_wait_for '^ Time '
e2e_keys Space
e2e_wait_for '^ Line: live'
e2e_until 20 bash -c "tmux -L $socket capture-pane -p | grep -qE ' [0-9]+ events' &&
    [ \$(tmux -L $socket capture-pane -p | sed -n 's/.* | \([0-9]*\) events.*/\1/p') -gt $total ]" ||
    e2e_fail "live again, the page does not follow the line"
e2e_keys Escape
e2e_until 5 bash -c "! tmux -L $socket capture-pane -p | grep -q '^ Line: '" || e2e_fail "Esc did not close the page"
echo "PASS"
