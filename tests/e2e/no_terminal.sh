#!/usr/bin/env bash
# Starts without a usable terminal: each says why on stderr and exits 1 at once, without
# a loop. Then a terminal whose input ends while the tester runs: it ends the same way.
set -euo pipefail
tester=$1
work=$(mktemp -d /tmp/ventra-noterm.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The settings file in the test's folder, not in the home of whoever runs the tests.
export XDG_CONFIG_HOME="$work/config"

# A terminal description without cursor addressing.
printf 'nocup|a terminal that cannot place its cursor,\n\tcols#80, lines#24, bel=^G, cr=\\r,\n' >"$work/nocup.src"
tic -o "$work/terminfo" "$work/nocup.src"

# Runs the tester as given (with a terminal from script(1) where the case needs one);
# checks exit status 1 and the reason on stderr, and that it did not linger.
check() {
    local what=$1 reason=$2
    shift 2
    local start=$SECONDS status=0
    timeout 10 "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ $status -ne 124 ] || { echo "FAIL: $what: still running after 10 s" >&2; exit 1; }
    grep -qF -- "$reason" "$work/err" "$work/out" || { echo "FAIL: $what: no \"$reason\"" >&2; cat "$work/err" "$work/out" >&2; exit 1; }
    [ "$status" = 1 ] || { echo "FAIL: $what: exit status $status" >&2; exit 1; }
    echo "ok: $what ($((SECONDS - start)) s)"
}

t=$(printf %q "$tester")
in_terminal=(script -qefc)  # a pseudo-terminal for input and output
check "input from /dev/null" "its input is not a terminal" env TERM=xterm "$tester"
check "input from a pipe" "its input is not a terminal" bash -c "echo | TERM=xterm $t"
check "output to a file" "its output is not a terminal" env TERM=xterm "${in_terminal[@]}" "$t >$work/screen" /dev/null
check "TERM=dumb" "TERM=dumb cannot place the cursor" env TERM=dumb "${in_terminal[@]}" "$t" /dev/null
check "TERM not set" "TERM is not set" env -u TERM "${in_terminal[@]}" "$t" /dev/null
check "TERM unknown" "TERM names a terminal this system does not know" \
    env TERM=no-such-terminal "${in_terminal[@]}" "$t" /dev/null
check "no cursor addressing" "the terminal cannot place its cursor" \
    env TERM=nocup TERMINFO="$work/terminfo" "${in_terminal[@]}" "$t" /dev/null

# A terminal that hangs up under a running tester (not its controlling terminal, so no
# SIGHUP: only its input tells).
python3 - "$tester" "$work" <<'PY'
import fcntl, os, select, struct, subprocess, sys, termios, time
tester, work = sys.argv[1], sys.argv[2]
master, slave = os.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 0, 0))
env = dict(os.environ, TERM="xterm")
with open(os.path.join(work, "err"), "w") as err:
    child = subprocess.Popen([tester], stdin=slave, stdout=slave, stderr=err, env=env, start_new_session=True)
os.close(slave)
deadline = time.time() + 10
seen = b""
while time.time() < deadline and b"Ventra tester" not in seen:
    if select.select([master], [], [], 0.5)[0]:
        try:
            seen += os.read(master, 4096)
        except OSError:
            break
if b"Ventra tester" not in seen:
    sys.exit("FAIL: the tester did not draw its screen")
os.close(master)
try:
    status = child.wait(timeout=10)
except subprocess.TimeoutExpired:
    child.kill()
    sys.exit("FAIL: input ended: still running after 10 s")
message = open(os.path.join(work, "err")).read()
if status != 1 or "input has ended" not in message:
    sys.exit("FAIL: input ended: status %d, stderr %r" % (status, message))
print("ok: input ended while running")
PY
echo "PASS"
