#!/usr/bin/env bash
# Benchmark (prints figures, never fails on a slow machine): the CPU that ventra-tester.exe
# and its Wine server use while it polls ventra-sim at 9600 baud, and the time of one
# disp_paint of a full grid.
# Usage: bench.sh BUILD_DIR [SECONDS]   with VENTRA_SIM set to the native ventra-sim.
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
build=$1 seconds=${2:-10}

wine_setup
display_start
sim_start --baud 9600
ports_map

wine "$build/ventra-tester.exe" &
tester_pid=$!
wait_until 60 wine "$build/tests/wine/wine-probe.exe" find >/dev/null 2>&1 || die "the main window did not appear"
wine "$build/ventra-command.exe" 40024 || die "START SERIAL PORT"
sleep 2

server_pid=""
for pid in $(pgrep wineserver); do  # wineserver or wineserver64
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && server_pid=$pid
done
ticks() { [ -n "$1" ] && awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)
[ -n "$server_pid" ] || echo "(the Wine server of this prefix was not found: its CPU reads 0)"
t0=$(ticks "$tester_pid") s0=$(ticks "$server_pid") r0=$(requests | wc -l) start=$(date +%s%N)
sleep "$seconds"
t1=$(ticks "$tester_pid") s1=$(ticks "$server_pid") r1=$(requests | wc -l) end=$(date +%s%N)
elapsed=$(((end - start) / 1000000))
echo "polling at 9600 baud for $elapsed ms: $((r1 - r0)) exchanges"
awk -v t=$((t1 - t0)) -v s=$((s1 - s0)) -v hz="$hz" -v ms="$elapsed" 'BEGIN {
    printf "CPU of ventra-tester.exe: %.1f%% of one core\n", 100 * t / hz / (ms / 1000)
    printf "CPU of its wineserver:    %.1f%% of one core\n", 100 * s / hz / (ms / 1000)
}'
wine "$build/ventra-command.exe" 40001

wine "$build/tests/wine/wine-paint-bench.exe" 200 2>/dev/null | tr -d '\r'
