# Shared by the Wine test scripts: a throw-away Wine prefix, a virtual display of its own,
# ventra-sim on a pseudo-terminal mapped to COM1, and the clean-up of all of it.
# Usage: . lib.sh; wine_setup; (display_start); sim_start ARGS; ports_map; ...
# shellcheck shell=bash
set -uo pipefail

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

work=""
sim_pid=""
display_pid=""
trace=""

cleanup() {
    if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null; fi
    # A simulator a test paused (SIGSTOP) takes its SIGTERM only once it runs again.
    if [ -n "$sim_pid" ]; then kill -TERM "$sim_pid" 2>/dev/null && kill -CONT "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; fi
    if [ -n "$display_pid" ]; then kill -TERM "$display_pid" 2>/dev/null && wait "$display_pid" 2>/dev/null; fi
    if [ -n "$work" ]; then rm -rf "$work"; fi
}

die() {
    echo "FAIL: $*" >&2
    exit 1
}

# A prefix made for this test alone: a copy of the test run's (cmake/wine-prefix), or
# wineboot's own (many seconds) when the run made none.
wine_setup() {
    work=$(mktemp -d /tmp/ventra-wine-test.XXXXXX)
    trap cleanup EXIT
    export WINEPREFIX=$work/prefix
    "$(dirname "${BASH_SOURCE[0]}")/../../cmake/wine-prefix" "$WINEPREFIX" || die "no Wine prefix"
}

# Windows that Wine frames itself instead of leaving them to a window manager. There is no
# window manager on the virtual display, and for a managed window being destroyed Wine
# waits two seconds for one to answer, which would hide how fast the program ends.
windows_unmanaged() {
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || die "reg add Managed"
}

# Xvfb on the first free display number from 90 on, of display_size pixels. Tests started side
# by side may try the same number: the display is ours only when its lock file names our server
# (the other server sees the lock, gives up, and the loop tries the next number).
display_size=1280x1024
display_start() {
    local n
    for n in $(seq 90 190); do
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 "${display_size}x24" -nolisten tcp >/dev/null 2>&1 &
        display_pid=$!
        for _ in $(seq 100); do
            if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$display_pid" 2>/dev/null &&
                [ "$(tr -dc 0-9 <"/tmp/.X$n-lock" 2>/dev/null)" = "$display_pid" ]; then
                export DISPLAY=":$n"
                return 0
            fi
            kill -0 "$display_pid" 2>/dev/null || break
            sleep 0.05
        done
        display_pid=""
    done
    die "no free X display"
}

# Starts ventra-sim on a new pseudo-terminal; sets sim_pty and trace.
sim_start() {
    [ -x "${VENTRA_SIM:-}" ] || die "ventra-sim not found (VENTRA_SIM='${VENTRA_SIM:-}')"
    trace=$work/trace
    rm -f "$work/sim.out"  # emptied by the redirection only once the simulator runs
    "$VENTRA_SIM" --pty --trace "$trace" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    for _ in $(seq 200); do
        sim_pty=$(sed -n 's/^PTY //p' "$work/sim.out")
        [ -n "$sim_pty" ] && return 0
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.05
    done
    cat "$work/sim.err" >&2
    die "ventra-sim did not start"
}

# COM1 to the simulator, COM2 to an empty directory: no device there. (Wine 8 opens some
# default device when a COM link dangles, so a path with nothing at all would not fail; a
# directory fails to open as a port everywhere.) Wine reads the key when its server
# starts, so the server is stopped afterwards.
ports_map() {
    mkdir -p "$work/no-device"
    wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$sim_pty" /f >/dev/null 2>&1 || die "reg add COM1"
    wine reg add 'HKLM\Software\Wine\Ports' /v COM2 /t REG_SZ /d "$work/no-device" /f >/dev/null 2>&1 || die "reg add COM2"
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    # The new server's mount manager makes the COM links a moment after it starts: wait for
    # them, or a program started now could still open the old COM1.
    wine reg query 'HKLM\Software\Wine\Ports' >/dev/null 2>&1
    wait_until 30 ports_linked || die "Wine did not map COM1 and COM2"
}

ports_linked() {
    [ "$(readlink "$WINEPREFIX/dosdevices/com1")" = "$sim_pty" ] &&
        [ "$(readlink "$WINEPREFIX/dosdevices/com2")" = "$work/no-device" ]
}

# Hex bytes of a request frame: ":" address command payload EOT check.
frame_hex() {  # address command payload
    python3 - "$@" <<'PY'
import sys
address, command, payload = int(sys.argv[1]), sys.argv[2], sys.argv[3]
frame = b":" + b"%02d" % address + command.encode() + payload.encode() + b"\x04"
frame += bytes([(-sum(frame)) & 0x7F])
print(" ".join("%02X" % b for b in frame))
PY
}

# Waits until the command succeeds, trying every 0.1 s, for at most $1 seconds.
wait_until() {  # seconds command...
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

# ---- The tester's window (the caller sets tester_exe, probe_exe and command_exe) ----------------

tester_pid=""
xid=""
# shellcheck disable=SC2120,SC2154  # the options are optional; the caller sets tester_exe
start_tester() {  # options...
    wine "$tester_exe" "$@" &
    tester_pid=$!
    wait_until 60 probe find >/dev/null || die "the main window did not appear"
    xid=$(probe find | awk '{print $2}')
}
# Windows console output ends its lines with CR LF.
# shellcheck disable=SC2154  # the caller sets probe_exe
probe() { wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
# shellcheck disable=SC2154  # the caller sets command_exe
command() {
    local said status
    said=$(wine "$command_exe" "$1" 2>&1) && return 0
    status=$?
    kill -0 "${tester_pid:-0}" 2>/dev/null || said="$said; the tester is no longer running"
    die "ventra-command $1 (exit $status): $said"
}
title() { xprop -id "$xid" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^"]*"\(.*\)"$/\1/p'; }
title_has() { title | grep -qF -- "$1"; }
await_exit() {  # what
    wait_until 20 bash -c "! kill -0 $tester_pid 2>/dev/null" || die "$1: the process did not end"
    wait "$tester_pid" || die "$1: exit code $?"
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# ---- Reading what the window painted (the caller has set xid by start_tester) ----------------

# Black and grey (128, 128, 128) pixels in an area of the screen: "black N grey N".
colours_in() {  # x y width height
    import -window root -crop "${3}x${4}+${1}+${2}" +repage ppm:- 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
fields = data.split(maxsplit=4)
width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
black = grey = 0
for i in range(0, width * height * 3, 3):
    p = pixels[i:i + 3]
    black += p == b"\0\0\0"
    grey += p == b"\x80\x80\x80"
print("black %d grey %d" % (black, grey))'
}
# The client area's origin on the screen and the grid's cell, "x y width height": the field
# kit's font is fitted to the window, so its cell is the kit's, not the stock font's.
kit_cell() {
    local cx cy fw fh cell
    read -r cx cy _ _ fw fh < <(probe geometry)
    # Started bare there is no kit's cell: the stock fixed font's, as geometry gives it.
    cell=$(probe grid 2>/dev/null | sed -n 's/^cell=\([0-9]*\)x\([0-9]*\) .*/\1 \2/p')
    echo "$cx $cy ${cell:-$fw $fh}"
}
# The colours of pump index p's cell (bank rows: header and eight hose lines, 15 columns).
cell_colours() {  # pump-index
    local cx cy fw fh cell top left
    read -r cx cy fw fh < <(kit_cell)
    cell=$(($1 % 8)) top=$(($1 % 8 < 4 ? 1 : 12))
    left=$((1 + 17 * (cell % 4)))
    colours_in $((cx + left * fw)) $((cy + top * fh)) $((15 * fw)) $((9 * fh))
}
# Figures of the statistics page on stdin (probe stats) by their row (an address, or All)
# and their columns' headings, on one line, as an operator reads them.
page_figures() {  # row heading...
    python3 "$(dirname "${BASH_SOURCE[0]}")/../support/stats_page.py" /dev/stdin "$@" | tr '\n' ' ' | sed 's/ $//'
}

# ---- What the program painted: Wine's relay trace of its text calls ----------------------------

# Processes started with WINEDEBUG's +relay trace gdi32's TextOutA, and nothing else, from now on.
paints_traced() {
    wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d 'gdi32.TextOutA' /f >/dev/null 2>&1 ||
        die "reg add RelayInclude"
}
paints=""
# As start_tester, with the program's text calls traced to the file paints names.
# shellcheck disable=SC2154  # the caller sets tester_exe
start_tester_traced() {  # file options...
    paints=$1
    shift
    WINEDEBUG=-all,+relay wine "$tester_exe" "$@" 2>"$paints" &
    tester_pid=$!
    wait_until 60 probe find >/dev/null || die "the main window did not appear"
    xid=$(probe find | awk '{print $2}')
}
# The status strip as it was painted last (the field kit paints it as one call of a whole row,
# 80 characters; a grid cell is a call of its own), or every time with "all", oldest first.
strip_painted() {  # [all]
    python3 - "$paints" "${1:-last}" <<'PY'
import re, sys
strips = []
with open(sys.argv[1], "rb") as trace:
    for raw in trace:
        line = raw.decode("latin-1")
        # Call gdi32.TextOutA(hdc,x,y,text "...",count) ret=...
        call = re.search(r'gdi32\.TextOutA\([0-9a-f]+,[0-9a-f]+,[0-9a-f]+,[0-9a-f]+ "(.*),([0-9a-f]+)\) ret=', line)
        if call and int(call.group(2), 16) == 80:
            strips.append(call.group(1)[:80])
for text in strips if sys.argv[2] == "all" else strips[-1:]:
    print(text)
PY
}
strip_says() { grep -qE -- "$1" <<<"$(strip_painted last)"; }

# Trace lines of requests received by the simulator.
requests() {
    grep ' rx ' "$trace" 2>/dev/null
}
