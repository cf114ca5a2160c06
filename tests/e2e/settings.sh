#!/usr/bin/env bash
# The settings remembered between runs in $XDG_CONFIG_HOME/ventra-tester/ventra-tester.conf
# (~/.config/... without it): chosen from the menus, written at once, and at the next start
# shown in the status line and as the menus' check marks, polling the remembered device on
# its remembered path; the command line over them; --no-settings; a file with a table of bad
# lines (each told with its line and why, its key at the default, every line kept byte for
# byte); a file too large (told, never written); a remembered port that is gone or no serial
# device, looked at without opening it (--start starts nothing and says why); a file that
# is a link into the user's dotfiles, set to -rw-------, written through with its mode kept.
# Each run is a new tmux server: the old one is waited for until it has gone (lib.sh,
# e2e_kill_server).
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

conf=$XDG_CONFIG_HOME/ventra-tester/ventra-tester.conf

# A new run in a new tmux server (which takes this shell's environment).
restart() {  # options...
    e2e_kill_server
    rm -f "$work/exit"
    e2e_start_tester "$@"
}
file_exit() {
    e2e_keys M-f Enter e
    e2e_wait_exit
    [ "$(cat "$work/exit")" = 0 ] || e2e_fail "exit code $(cat "$work/exit")"
}
# A text on the screen, as it stands (no pattern).
shows() {
    local text
    text=$(e2e_screen)
    grep -qF -- "$1" <<<"$text"
}
has_line() { grep -qxF -- "$1" "$conf" || e2e_fail "the file has no line '$1': $(cat "$conf")"; }
# The open menu list's item with the check mark ("*" before it), and that no other one has it.
checked() {  # item, other item
    e2e_wait_for "\\|\\*$1 +\\|"
    e2e_screen_has "\\| $2 +\\|" || e2e_fail "'$2' is not shown unchecked"
    e2e_keys Escape Escape Escape
}

e2e_start_sim --frozen

# ---- Chosen from the menus, written at once ----------------------------------------------------
# The first --com chooses its COM port.
e2e_start_tester --com "3=$link"
e2e_wait_for '\(D-0\) \(F-CV\) +\(SP: D 3, 9600, N, 8, 1\)'
e2e_keys M-s b 2
e2e_keys M-s p Enter e
e2e_keys M-s d 7
e2e_keys M-s s 2
e2e_keys M-d 4
e2e_keys F10 Right Right Right Down Down Enter
# USE SEQUENCE NUMBERS has no mnemonic: two up from COM PORT, then YES.
e2e_keys M-s Up Up Right Enter
e2e_wait_for '\(D-0\) \(F-ST\) +\(SP: D 3, 2400, E, 7, 2\)'
e2e_until 5 grep -qx 'sequence-numbers=yes' "$conf" || e2e_fail "the choices were not written at once: $(cat "$conf" 2>&1)"
for line in com=3 "port-path=$link" baud=2400 parity=even data-bits=7 stop-bits=2 device=4 function=stored-totals; do
    has_line "$line"
done
head -1 "$conf" | grep -q '^# ' || e2e_fail "a new file has no comment first: $(head -1 "$conf")"
file_exit
echo "chosen from the menus and written ok"

# ---- Remembered: the status line, the check marks, and polling on the remembered path ----------------
restart --start
e2e_wait_for '\(F-ST\) +\(SP: A 3, 2400, E, 7, 2\)'
# Stored Totals at the remembered pair, address 04 (or 14).
e2e_until 20 grep -qE ' rx addr=(04|14) cmd=T ' "$work/trace" || e2e_fail "no Stored Totals at the remembered device"
e2e_keys M-s b
checked 2400 9600
e2e_keys M-s p Enter
checked EVEN NONE
e2e_keys M-s s
checked '2 BITS' '1 BIT'
e2e_keys M-s d
checked '7 BITS' '8 BITS'
e2e_keys M-s c
checked 'COM 3' 'COM 1'
e2e_keys M-s Up Up Right
checked YES NO
e2e_keys M-d
checked '4 and 14' '3 and 13'
e2e_keys F10 Right Right Right Down
checked 'Stored Totals' 'Current Volume'
file_exit
echo "remembered: status line, check marks and polling ok"

# ---- The command line wins; --no-settings ------------------------------------------------------------
cp "$conf" "$work/before"
restart --com "3=$work/no-such-device" --start
# The box for the port started names the command line's path, not the remembered one.
e2e_wait_for '\| +Unable to open the port +\|'
shows "$work/no-such-device: No such file or directory" || e2e_fail "the command line's path was not the one opened"
e2e_keys Enter
file_exit
has_line "port-path=$work/no-such-device"
cp "$work/before" "$conf"
restart --no-settings
e2e_wait_for '\(D-0\) \(F-CV\) +\(SP: D 1, 9600, N, 8, 1\)'
e2e_keys M-d 5
file_exit
cmp -s "$conf" "$work/before" || e2e_fail "--no-settings wrote the file: $(diff "$work/before" "$conf")"
echo "command line over the file, --no-settings ok"

# ---- A remembered port that is gone or no serial device: --start starts nothing, and says why --------
# (It is looked at, not opened, so no modem line of a real adapter moves before START.)
printf 'not a port\n' >"$work/a-file"
for row in "$work/gone|No such file or directory" "$work/a-file|not a serial device"; do
    printf 'com=4\nport-path=%s\n' "${row%%|*}" >"$conf"
    restart --start
    e2e_wait_for '\| +The remembered COM 4 cannot be opened: no port is started\. +\|'
    shows "${row%%|*}: ${row#*|}" || e2e_fail "the box does not name the path and the reason '${row#*|}'"
    e2e_screen_has '\(SP: D 4, 9600, N, 8, 1\)' || e2e_fail "a port looks started"
    e2e_keys Enter
    sleep 1
    e2e_screen_has '\(SP: D 4, 9600, N, 8, 1\) .* T:\* +R:\*' || e2e_fail "something was sent"
    file_exit
done
echo "remembered port gone or no serial device ok"

# ---- A table of bad lines: each told, the defaults for their keys, every line kept ----------------
bad=(
    'colour=red|unknown key "colour"'
    'baud=12345|baud "12345" is not 9600, 4800, 2400 or 1200'
    'com=12|com "12" is not a number from 1 to 9'
    'parity=mark|parity "mark" is not none, odd or even'
    'function=load-total|function "load-total" is not current-volume,'
    'device|"device" is not key=value'
    $'stop-bits=2\x01|not text (a control byte, 0x01)'
)
{
    echo "; a site's settings"
    for row in "${bad[@]}"; do printf '%s\n' "${row%%|*}"; done
    echo "data-bits=7"
} >"$conf"
cp "$conf" "$work/before"
restart
e2e_wait_for '\| +Lines of the settings file are ignored, and kept as they are: +\|'
shows "$conf" || e2e_fail "the box does not name the file"
number=2
for row in "${bad[@]}"; do
    shows "line $number: ${row#*|}" || e2e_fail "no 'line $number: ${row#*|}'"
    number=$((number + 1))
done
e2e_keys Enter
e2e_wait_for '\(D-0\) \(F-CV\) +\(SP: D 1, 9600, N, 7, 1\)'
e2e_keys M-d 2
file_exit
cmp -s <(head -c "$(stat -c %s "$work/before")" "$conf") "$work/before" || e2e_fail "the lines were not kept: $(diff "$work/before" "$conf")"
has_line device=2
echo "bad lines told and kept ok"

# ---- A file too large: told, never written ------------------------------------------------------------
{
    echo "com=2"
    head -c 70000 /dev/zero | tr '\0' '#'
} >"$conf"
cp "$conf" "$work/before"
restart
e2e_wait_for '\| +The settings file is ignored, and will not be written: +\|'
shows 'larger than 65536 bytes (70006)' || e2e_fail "no reason given"
e2e_keys Enter
e2e_keys M-d 6
e2e_wait_for '\(SP: D 1, 9600, N, 8, 1\)'
file_exit
cmp -s "$conf" "$work/before" || e2e_fail "the file too large was written over"
echo "file too large ok"

# ---- A file that is a link into the user's dotfiles, set to -rw-------: written through, mode kept ----
mkdir -p "$work/dotfiles"
printf '; mine\ncom=2\n' >"$work/dotfiles/ventra.conf"
chmod 0600 "$work/dotfiles/ventra.conf"
rm -f "$conf"
ln -s ../../dotfiles/ventra.conf "$conf"
restart
e2e_wait_for '\(SP: D 2, 9600, N, 8, 1\)'
e2e_keys M-d 7
file_exit
[ "$(readlink "$conf")" = ../../dotfiles/ventra.conf ] || e2e_fail "the link was replaced"
grep -qx 'device=7' "$work/dotfiles/ventra.conf" || e2e_fail "the link's target not written: $(cat "$work/dotfiles/ventra.conf")"
[ "$(stat -c %a "$work/dotfiles/ventra.conf")" = 600 ] || e2e_fail "mode $(stat -c %a "$work/dotfiles/ventra.conf"), not 600"
[ "$(find "$work/dotfiles" "$(dirname "$conf")" -name '*.tmp' | wc -l)" = 0 ] || e2e_fail "a temporary file was left"
echo "a link into the dotfiles written through, its mode kept ok"

# ---- Without XDG_CONFIG_HOME: ~/.config --------------------------------------------------------------
(
    unset XDG_CONFIG_HOME
    export HOME=$work/home
    restart
)
e2e_wait_for '\(SP: D 1, 9600, N, 8, 1\)'
e2e_keys M-d 8
file_exit
grep -qx 'device=8' "$work/home/.config/ventra-tester/ventra-tester.conf" || e2e_fail "nothing in ~/.config"
echo "\$HOME/.config ok"
echo "PASS"
