#!/usr/bin/env bash
# Benchmark, not a test: ventra-tester's CPU use while it polls ventra-sim at 9600 baud in
# a tmux terminal, from /proc/<pid>/stat, and the bytes it writes to the terminal.
# Usage: tests/e2e/bench_cpu.sh [build dir (default build/native)] [seconds (default 20)]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native}
seconds=${2:-20}
tester=$build/frontends/terminal/ventra-tester
sim=$build/sim/ventra-sim
work=$(mktemp -d /tmp/ventra-bench.XXXXXX)
socket="ventra-bench-$$"
sim_pid=""
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

"$sim" --link "$work/com1" --baud 9600 --trace "$work/trace" >"$work/sim.out" &
sim_pid=$!
until grep -q '^PTY ' "$work/sim.out" 2>/dev/null; do sleep 0.1; done
tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 40 \
    "TERM=xterm-256color exec $tester --no-settings --com 1=$work/com1 --start"
tmux -L "$socket" pipe-pane -o "cat >$work/terminal-output"
pid=$(tmux -L "$socket" display -p '#{pane_pid}')
sleep 2  # past start-up

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
replies_before=$(grep -c ' tx ' "$work/trace" || true)
bytes_before=$(stat -c %s "$work/terminal-output" 2>/dev/null || echo 0)
cpu_before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
cpu_after=$(ticks)
end=$(date +%s.%N)
replies_after=$(grep -c ' tx ' "$work/trace" || true)
bytes_after=$(stat -c %s "$work/terminal-output")

awk -v c=$((cpu_after - cpu_before)) -v hz="$hz" -v s="$start" -v e="$end" \
    -v r=$((replies_after - replies_before)) -v b=$((bytes_after - bytes_before)) 'BEGIN {
    t = e - s
    printf "ventra-tester polling Current Volume at 9600 baud for %.1f s\n", t
    printf "  CPU: %.2f %% of one core (%d ticks of 1/%d s)\n", 100 * c / hz / t, c, hz
    printf "  replies: %.1f per second\n", r / t
    printf "  terminal output: %.0f bytes per second, %.0f bytes per reply\n", b / t, (r > 0 ? b / r : 0)
}'
