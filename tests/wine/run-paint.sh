#!/usr/bin/env bash
# The grid painted a few cells at a time against the same grid painted in full, pixel for
# pixel: after a bank of replies, after a window that covered the grid is closed, and after
# the window is enlarged. wine-paint-check.exe paints and says when; this script takes the
# screenshots of its client area (kept under ARTIFACTS) and compares each pair.
# Usage: run-paint.sh PAINT_CHECK ARTIFACTS
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
check_exe=$1 artifacts=$2

wine_setup
windows_unmanaged
display_start
# A Wine server left from setting the prefix up knows no display: the windows would fail.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
mkdir -p "$artifacts"

# Every pixel of two screenshots of the same size; prints where they differ.
same_pixels() {  # a b
    python3 - "$1" "$2" <<'PY'
import subprocess, sys

def pixels(path):
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields = ppm.split(maxsplit=4)
    return int(fields[1]), int(fields[2]), fields[4]

(wa, ha, a), (wb, hb, b) = pixels(sys.argv[1]), pixels(sys.argv[2])
if (wa, ha) != (wb, hb):
    sys.exit(f"{sys.argv[1]} is {wa} x {ha}, {sys.argv[2]} {wb} x {hb}")
different = [i // 3 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]]
if different:
    where = ", ".join(f"({p % wa}, {p // wa})" for p in different[:8])
    sys.exit(f"{len(different)} of {wa * ha} pixels differ, first at {where}")
print(f"{wa} x {ha} pixels the same")
PY
}

coproc check { wine "$check_exe" 2>"$work/check.err"; }
# shellcheck disable=SC2154  # coproc check set check_PID
check_pid=$check_PID  # bash forgets check_PID once the program has ended
failed=0
previous=""
while IFS= read -r line <&"${check[0]}"; do
    line=${line%$'\r'}
    case $line in
    SHOT\ *)
        read -r _ name x y width height <<<"$line"
        shot=$artifacts/paint-$name.png
        import -window root -crop "${width}x${height}+${x}+${y}" +repage "$shot" 2>/dev/null || die "no screenshot"
        if [ "${name%-full}" != "$name" ]; then
            echo -n "${name%-full}: "
            same_pixels "$previous" "$shot" || failed=1
        fi
        previous=$shot
        echo >&"${check[1]}"
        ;;
    *) echo "$line" ;;
    esac
done
wait "$check_pid"
status=$?
[ "$status" -eq 0 ] || { cat "$work/check.err" >&2; die "wine-paint-check.exe ended with $status"; }
[ "$failed" -eq 0 ] || die "a grid painted a few cells at a time differs from the same grid painted in full"
echo "paint ok: screenshots in $artifacts"
