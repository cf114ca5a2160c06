#!/usr/bin/env bash
# ventra-tester.exe's Serial Setup > FIND DEVICE... under Wine, against ventra-sim on COM1
# with its line at 4800 8N1: the scan tries 9600 first and finds nothing there, Esc stops
# it and the window stays, its Use greyed; a second scan, of the port started at 9600, finds
# every address at 4800 8N1 (the title says SP: D while the scan holds the port, and SP: A
# at 9600 again after it), and Use polls the chosen device at that setting; the capture log
# notes the scan and the find used (a new run of the log begins there), its times in order;
# a port that cannot be opened is said so. The window's list is in the main window's text
# size. Started bare, the program has no such item.
# Usage: run-find.sh TESTER COMMAND PROBE MENU-CHECK
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
tester_exe=$1 command_exe=$2 probe_exe=$3 menu_check_exe=$4

wine_setup
windows_unmanaged
display_start

sim_start --baud 4800 --match-settings
ports_map

# ---- The menu as the program builds it: bare, and with the field kit ----------------------------
for mode in bare kit; do
    wine "$menu_check_exe" "$tester_exe" "$mode" 2>/dev/null | tr -d '\r' | tee "$work/menu-$mode" | grep -q "^$mode menu ok$" ||
        { cat "$work/menu-$mode"; die "the $mode menu"; }
done
echo "menu bare and with the kit ok"

scan_has() { probe scan | grep -qE -- "$1"; }

# ---- Started bare: the menu is the resource's, and the command does nothing ----------------
start_tester
wait_until 10 title_has "Orvel Ventra tester 4.00" || die "no status line in the title"
bare_title=$(title)
command 40100
sleep 2
probe scan >/dev/null && die "the program started bare opened a Find Device window"
[ "$(title)" = "$bare_title" ] || die "the title changed: $(title)"
requests | grep -q . && die "the program started bare sent: $(requests | head -1)"
command 40001
await_exit "File > Exit (bare)"
echo "started bare: no FIND DEVICE ok"

# ---- With the kit: a scan stopped by Esc ------------------------------------------------------------
log=$work/find.log
start_tester --com 1 --log "$(windows_path "$log")"
wait_until 10 title_has "(SP: D 1, 9600, N, 8, 1)" || die "title at start-up: $(title)"
command 40100
wait_until 10 scan_has '^status: COM 1  9600 ' || die "no scan under way: $(probe scan)"
page=$(probe scan)
grep -qx 'button: Stop' <<<"$page" || die "no Stop button: $page"
grep -qx 'progress: bar' <<<"$page" || die "no progress bar: $page"
grep -qE '^status: COM 1  9600 [NEO][78]1  address [01][0-9]   at most 1:[0-9]{2} left$' <<<"$page" || die "the line: $page"
probe scan-key 27 || die "Esc not posted"
wait_until 10 scan_has '^status: Stopped: no device answered on COM 1\.$' || die "Esc did not stop the scan: $(probe scan)"
scan_has '^button: Close$' || die "the button after the stop: $(probe scan)"
scan_has '^use: disabled$' || die "Use is not greyed with nothing found: $(probe scan)"
# The list in the main window's text: its rows as high as the grid's.
cell=$(probe grid | sed -n 's/^cell=[0-9]*x\([0-9]*\) .*/\1/p')
scan_has "^item-height: ${cell:-none}$" || die "the list's rows are not the grid's ($(probe grid)): $(probe scan)"
title_has "(D-0) (F-CV)  (SP: D 1, 9600, N, 8, 1)" || die "the settings changed: $(title)"
probe scan-button || die "Close not pressed"
wait_until 10 bash -c "! wine '$probe_exe' scan >/dev/null 2>&1" || die "Close did not close the window"
echo "scan stopped by Esc, window closed by its button ok"

# ---- A port that cannot be opened: said in the window, nothing scanned -------------------------
command 40008
command 40100
# The serial layer's own message first, as START SERIAL PORT shows it.
wait_until 10 bash -c "wine '$probe_exe' box 2>/dev/null | tr -d '\r' | grep -qx 'text: Unable to open the port'" ||
    die "no message for COM 2: $(probe box)"
probe box-ok || die "OK not pressed"
wait_until 10 scan_has '^status: COM 2 cannot be opened: nothing was scanned\.$' || die "COM 2: $(probe scan)"
scan_has '^button: Close$' || die "the button for COM 2: $(probe scan)"
probe scan-key 27 || die "Esc not posted"
wait_until 10 bash -c "! wine '$probe_exe' scan >/dev/null 2>&1" || die "Esc did not close the window"
command 40007
echo "COM 2 that cannot be opened ok"

# ---- A scan that finds the device; Use polls it --------------------------------------------------
command 40024
wait_until 10 title_has "(SP: A 1, 9600, N, 8, 1)" || die "START SERIAL PORT: $(title)"
command 40100
wait_until 10 title_has "(SP: D 1, 9600, N, 8, 1)" || die "the title while the scan holds the port: $(title)"
wait_until 60 scan_has '^status: Done: 20 found on COM 1\. Use applies the one chosen\.$' ||
    die "the scan did not find the 20 addresses: $(probe scan)"
wait_until 10 title_has "(SP: A 1, 9600, N, 8, 1)" || die "the title after the scan: $(title)"
page=$(probe scan)
for address in 00 03 19; do
    grep -qE "^item [0-9]+: Device  address $address  4800 N81  replied$" <<<"$page" || die "address $address not listed: $page"
done
grep -qE '^item [0-9]+: Device .* 9600 ' <<<"$page" && die "a device found at 9600: $page"
first=$(sed -n 's/^item \([0-9]*\): Device  address 00 .*/\1/p' <<<"$page")
grep -qx "chosen: $first" <<<"$page" || die "the first device found is not chosen: $page"
grep -qx "use: enabled" <<<"$page" || die "Use is greyed with devices found: $page"
echo "found: $(grep -c '^item [0-9]*: Device' <<<"$page") devices, $(grep -c '^item [0-9]*: Noise' <<<"$page") noise lines"
before=$(requests | wc -l)
index=$(sed -n 's/^item \([0-9]*\): Device  address 13 .*/\1/p' <<<"$page")
probe scan-use "$index" || die "Use not pressed"
wait_until 10 bash -c "! wine '$probe_exe' scan >/dev/null 2>&1" || die "Use did not close the window"
wait_until 10 title_has "(D-3) (F-CV)  (SP: A 1, 4800, N, 8, 1)" || die "the title after Use: $(title)"
polled() { requests | tail -n +$((before + 1)) | grep -qE 'addr=(03|13) cmd=V '; }
wait_until 20 polled || die "no Current Volume request for the pair 3 and 13: $(requests | tail -3)"
# Polling goes on: the replies come (R flips) and more requests follow.
count=$(requests | wc -l)
wait_until 20 bash -c "[ \$(grep -c ' rx ' '$trace') -ge $((count + 5)) ]" || die "polling did not go on"
requests | tail -n +$((before + 1)) | grep -qE 'cmd=Z' && die "a probe after Use"
echo "Use: $(title)"
command 40001
await_exit "File > Exit (kit)"
# The capture log holds the polling, not the probes; START SERIAL PORT at the find's setting.
grep -q 'cmd=Z' "$log" && die "a probe in the capture log: $(grep -m1 'cmd=Z' "$log")"
grep -qE ' note start-serial-port com=1 path=COM1 .*4800.* result=ok$' "$log" || die "no START SERIAL PORT note at 4800: $(grep start-serial "$log")"
grep -qE ' rx addr=(03|13) cmd=V ' "$log" || die "no Current Volume reply in the log"
# The scan's notes, the find used and its START SERIAL PORT right after it.
grep -qE ' note scan-start com=1 path=COM1 request=Z addresses=00-19 .* until=first-setting-found$' "$log" ||
    die "no scan-start note: $(grep scan- "$log" | head -3)"
grep -qE ' note scan-found addr=13 baud=4800 parity=N data-bits=8 stop-bits=1 reply=ok$' "$log" || die "no scan-found note for 13"
grep -qE ' note scan-end result=complete found=20 ' "$log" || die "no scan-end note: $(grep scan-end "$log")"
# After Use the run ends with its summary, and a new one begins at the setting chosen.
tr -d '\r' <"$log" | sed -n '/ note scan-use /,$p' | grep -v ' summary ' | sed -n 1,3p >"$work/use"
grep -qE ' note scan-use addr=13 com=1 path=COM1 baud=4800 parity=N data-bits=8 stop-bits=1 device=3$' "$work/use" ||
    die "the scan-use note: $(cat "$work/use")"
sed -n 2p "$work/use" | grep -qE '^0\.000000 note start program=ventra-tester .* baud=4800 .* device=3 ' ||
    die "no new run after Use: $(cat "$work/use")"
sed -n 3p "$work/use" | grep -qE ' note start-serial-port com=1 .*4800.* result=ok$' || die "START SERIAL PORT not right after Use"
tr -d '\r' <"$log" | awk '$2 == "note" && $3 == "start" { prior = "" } prior != "" && $1 + 0 < prior + 0 { print; bad = 1 } { prior = $1 } END { exit bad }' ||
    die "times in the log go backwards"
echo "find device ok"
