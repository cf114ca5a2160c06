#!/usr/bin/env bash
# The capture log when it cannot be kept: a log that cannot be opened (or is not a regular
# file: a FIFO is refused without waiting for a reader) stops the program before the
# screen is taken, naming the path and the reason (exit status 2); a log that
# fails while running (the file grows past the process's file size limit, as on a full
# disk; the file removed under it) stops, polling goes on, the statistics page says so,
# and the file ends with a whole line.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"
real_tester=$tester

status=0
"$real_tester" --log "$work/no-such-dir/site.log" >"$work/out" 2>"$work/err" </dev/null || status=$?
[ "$status" = 2 ] || e2e_fail "exit status $status for a log that cannot be opened"
[ "$(cat "$work/err")" = "ventra-tester: cannot open the log $work/no-such-dir/site.log: No such file or directory" ] ||
    e2e_fail "message: $(cat "$work/err")"
[ ! -s "$work/out" ] || e2e_fail "the screen was taken before the log was refused"

# A FIFO that nobody reads, and a terminal device: refused at once, not waited on.
mkfifo "$work/fifo"
for path in "$work/fifo" /dev/tty; do
    status=0
    timeout 10 "$real_tester" --log "$path" >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ "$status" = 2 ] || e2e_fail "exit status $status for $path as the log"
    [ "$(cat "$work/err")" = "ventra-tester: cannot open the log $path: not a regular file" ] ||
        e2e_fail "message for $path: $(cat "$work/err")"
done

e2e_start_sim --frozen
# A file size limit of 16 kB: a write past it fails with "File too large".
cat >"$work/limited" <<SH
#!/usr/bin/env bash
ulimit -f 16
exec $(printf %q "$real_tester") "\$@"
SH
chmod +x "$work/limited"
tester="$work/limited"
e2e_start_tester --com "1=$link" --start --log "$work/full.log"
e2e_wait_for '^F1 Help  F2 Statistics  F3 Line  F10 Menu'
e2e_keys F2
e2e_wait_for 'Log STOPPED \(File too large\): .*full\.log' 30
requests=$(e2e_screen | grep -oE '\|  All +[0-9]+' | grep -oE '[0-9]+$')
e2e_until 10 bash -c "[ \"\$(tmux -L $socket capture-pane -p | grep -oE '\\|  All +[0-9]+' | grep -oE '[0-9]+\$')\" -gt $requests ]" ||
    e2e_fail "polling stopped with the log"
size=$(stat -c %s "$work/full.log")
[ "$size" -le 16384 ] || e2e_fail "the log grew past the limit: $size"
[ "$(tail -c 1 "$work/full.log" | od -An -c | tr -d ' ')" = '\n' ] || e2e_fail "the log does not end with a whole line"
if grep -vqE '^[0-9]+\.[0-9]{6} (note|tx|rx|timeout) .*([0-9"]|ok|yes|no)$' "$work/full.log"; then
    e2e_fail "a line of the log is not whole"
fi
e2e_keys F2
e2e_keys F10 Down Enter
e2e_wait_exit
[ "$(cat "$work/exit")" = 0 ] || e2e_fail "exit status $(cat "$work/exit")"

# The file removed while the tester writes to it. A new simulator: the tester that ended
# leaves the line for the system to close, as the Windows program does.
rm -f "$work/exit"
tmux -L "$socket" kill-server
kill "$sim_pid"
wait "$sim_pid" || true
e2e_start_sim --frozen
tester=$real_tester
e2e_start_tester --com "1=$link" --start --log "$work/removed.log"
e2e_until 10 grep -qs ' rx ' "$work/removed.log" || e2e_fail "nothing logged"
rm "$work/removed.log"
e2e_keys F2
e2e_wait_for 'Log STOPPED \(the file was removed\): .*removed\.log' 10
echo "PASS"
