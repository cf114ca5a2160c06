#!/usr/bin/env bash
# The fuzz targets' speed: each target of a fuzz build runs a fixed number of inputs
# (libFuzzer's own mutations from the kept corpus, seed 1, in a scratch corpus) and this
# prints inputs per second of wall time and per second of CPU time. On a shared machine the
# CPU figure is the steadier one: it is what the target gets from a core of its own.
# Usage: [REPEAT=N] tests/bench/fuzz_rate.sh BUILD_DIR [INPUTS] [TARGET ...]
#   (default 20000 inputs, every target, one run each; with REPEAT the fastest of N runs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz_rate.sh BUILD_DIR [INPUTS] [TARGET ...]}
runs=${2:-20000}
shift $(($# < 2 ? $# : 2))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for program in "$build"/tests/fuzz/fuzz_*; do
        [ -x "$program" ] && [ -f "$program" ] && targets+=("$(basename "$program")")
    done
fi
scratch=$(mktemp -d /tmp/ventra-fuzz-rate.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

repeat=${REPEAT:-1}
printf '%-22s %9s %8s %8s %10s %12s\n' target inputs wall_s cpu_s inputs/s inputs/cpu_s
ticks=$(getconf CLK_TCK)
for target in "${targets[@]}"; do
    program=$build/tests/fuzz/$target
    [ -x "$program" ] || { echo "no $program (build with -DVENTRA_FUZZ=ON)" >&2; exit 1; }
    # The same inputs every time (seed 1, a fresh scratch corpus); the fastest run counts,
    # as the others lost time to whatever else ran.
    for ((i = 0; i < repeat; i++)); do
        rm -rf "${scratch:?}/$target"
        mkdir -p "$scratch/$target"
        start=$(date +%s.%N)
        # CPU time of this (sub)shell's finished children (cutime, cstime), before and after.
        me=$BASHPID
        read -r user0 sys0 < <(awk '{ print $16, $17 }' /proc/$me/stat)
        "$program" -runs="$runs" -seed=1 -print_final_stats=1 "$scratch/$target" "$here/../fuzz/corpus/$target" \
            >"$scratch/$target.log" 2>&1 || { cat "$scratch/$target.log" >&2; exit 1; }
        read -r user1 sys1 < <(awk '{ print $16, $17 }' /proc/$me/stat)
        end=$(date +%s.%N)
        inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")
        echo "$inputs $start $end $((user1 + sys1 - user0 - sys0))"
    done | awk -v t="$target" -v hz="$ticks" '
        { w = $3 - $2; if (best == "" || w < best) { best = w; n = $1; cpu = $4 / hz } }
        END { printf "%-22s %9d %8.1f %8.1f %10.0f %12.0f\n", t, n, best, cpu, n / best, (cpu > 0 ? n / cpu : 0) }'
done
