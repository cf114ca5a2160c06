#!/usr/bin/env bash
# Ports that cannot be opened: the box keeps its text, "Unable to open the port", and gains
# a second line with the path and the reason, one case per row.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

mkdir "$work/a-directory"
: >"$work/a-file"
e2e_start_sim --seed 1
pty=$(sed -n 's/^PTY //p' "$work/sim.out")
# Another program holds the simulator's line with a lock, as a second tester would. The
# subshell becomes the sleep, so killing it frees the lock, and it keeps no pipe of the
# test's open.
(
    exec 9<>"$pty"
    flock -x 9
    exec sleep 600
) >/dev/null 2>&1 &
holder=$!
trap 'kill $holder 2>/dev/null || true; e2e_cleanup' EXIT
sleep 0.2

cases=(
    "$work/no-such-device|No such file or directory"
    "$work/a-directory|not a serial device"
    "/dev/null|not a serial device"
    "$work/a-file|not a serial device"
    "$pty|in use by another program"
)
for row in "${cases[@]}"; do
    path=${row%%|*}
    reason=${row#*|}
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -f "$work/exit"
    e2e_start_tester --com "1=$path" --start
    e2e_wait_for '\| +Unable to open the port +\|'
    line=$(e2e_screen | grep -F -- "$path: $reason" || true)
    [ -n "$line" ] || e2e_fail "no second line \"$path: $reason\""
    echo "ok: $path: $reason"
done

# Permission: a device node the user may not open. Root opens anything, so the case runs
# as an unprivileged user where setpriv can make one.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 0600 "$work/a-file"
    chmod 0755 "$work"
    e2e_kill_server
    tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 40 \
        "TERM=xterm-256color setpriv --reuid=65534 --regid=65534 --clear-groups $(printf %q "$tester") --no-settings --com 1=$work/a-file --start; exec sleep 600"
    e2e_wait_for '\| +Unable to open the port +\|'
    # The path is long here: the line keeps its end, the reason.
    e2e_screen_has "/a-file: Permission denied: add your user to the dialout group +\\|" ||
        e2e_fail "no second line for a path without permission"
    echo "ok: permission"
fi
echo "PASS"
