#!/usr/bin/env bash
# The Win32 serial layer against ventra-sim: open, line settings, bytes both ways, and an
# absent port. Usage: run-serial.sh SERIAL_TEST_EXE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
test_exe=$1

wine_setup
sim_start --frozen --no-pacing
ports_map

frame=$(frame_hex 0 V " 000 001 002 003 004 005 006 007")
reply=$("$VENTRA_SIM" --frozen --reply-for "$frame")
[ -n "$reply" ] || die "ventra-sim gives no reply for $frame"

VENTRA_FRAME=$frame VENTRA_REPLY=$reply wine "$test_exe" || die "serial layer tests"

# The simulator saw the frame exactly as the test wrote it.
requests | grep -q "cmd=V .*hex=$frame " || { requests; die "the request did not arrive byte for byte: $frame"; }
echo "serial layer ok"
