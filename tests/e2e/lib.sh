# Shared by the terminal end-to-end tests: ventra-sim on a pseudo-terminal and
# ventra-tester in a tmux session of its own, read back with capture-pane.
# Usage in a test: . lib.sh "$tester" "$sim"; then e2e_start_sim ...; e2e_start_tester ...
# shellcheck shell=bash
set -euo pipefail

tester=$1
sim=$2
work=$(mktemp -d /tmp/ventra-e2e.XXXXXX)
socket="ventra-e2e-$$-$RANDOM"
sim_pid=""
link="$work/com1"
# The tester's settings file in the test's own folder: nothing read from or written to the
# home of whoever runs the tests, and every test starts from the defaults.
export XDG_CONFIG_HOME="$work/config"
# The pane's size: E2E_SIZE (COLUMNSxROWS) for a test registered at another size than 100 x 40.
e2e_size=${E2E_SIZE:-100x40}
e2e_columns=${e2e_size%x*}
e2e_lines=${e2e_size#*x}
# The tester's terminal description: xterm-256color, E2E_TERM for a test registered under
# another terminal type, or another set by a test (with the directory it was compiled into).
e2e_term=${E2E_TERM:-xterm-256color}
e2e_terminfo=""
# 1: everything the tester writes to its terminal is kept in $work/output, from its first
# byte (always under E2E_TERM; a test may set it before e2e_start_tester).
e2e_record=0
[ -n "${E2E_TERM:-}" ] && e2e_record=1

e2e_cleanup() {
    # The panes' programs end after the server does (a tester saves its settings as it ends, into
    # $work): they are waited for, so that the folder is not removed while they write to it. The
    # pane's own shell, which would write the exit status there after the tester, goes first.
    local pane programs=()
    for pane in $(tmux -L "$socket" list-panes -a -F '#{pane_pid}' 2>/dev/null); do
        mapfile -t -O "${#programs[@]}" programs < <(pgrep -P "$pane")
        kill -KILL "$pane" 2>/dev/null || true
    done
    tmux -L "$socket" kill-server 2>/dev/null || true
    local program state
    for program in "${programs[@]}"; do
        for _ in $(seq 100); do
            # Ended once gone or a zombie: with its shell gone, only init reaps it, in its own time.
            state=$(ps -o stat= -p "$program" 2>/dev/null) || break
            [[ $state == Z* ]] && break
            sleep 0.05
        done
    done
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        kill -CONT "$sim_pid" 2>/dev/null || true  # a simulator a test paused takes the signal only once it runs
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap e2e_cleanup EXIT

e2e_fail() {
    echo "FAIL: $*" >&2
    echo "--- screen:" >&2
    tmux -L "$socket" capture-pane -p >&2 2>/dev/null || true
    exit 1
}

# ventra-sim with the given options on a pseudo-terminal linked at $link; waits for its PTY line.
# shellcheck disable=SC2120  # the options are optional
e2e_start_sim() {
    # A PTY line left by a simulator before must not be taken for this one's: the redirection
    # below empties the file only once the new process runs.
    rm -f "$work/sim.out"
    "$sim" --link "$link" --trace "$work/trace" "$@" >"$work/sim.out" &
    sim_pid=$!
    e2e_until 10 grep -q '^PTY ' "$work/sim.out" || e2e_fail "ventra-sim did not come up"
}

# "kill-server" returns while the server is still shutting down, and a tmux command that meets
# a server in that state (the next run's new-session) fails with "server exited unexpectedly":
# 30 of 200 kill-server and new-session pairs did on an idle machine, more under load. So a
# server of the test's socket that holds no session any more is waited for until its process
# has ended (the server forked from the client that started it keeps that client's command
# line); one that still holds sessions is left alone.
e2e_process_gone() {  # pid
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
    [[ $state == Z* ]]
}
e2e_server_settled() {
    tmux -L "$socket" has-session 2>/dev/null && return 0
    local pid
    for pid in $(pgrep -f -- "tmux -L $socket " || true); do
        e2e_until 10 e2e_process_gone "$pid" || e2e_fail "the tmux server $pid did not end"
    done
}

# Ends the test's tmux server (and the programs in its panes) and waits until it has gone.
e2e_kill_server() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    e2e_server_settled
}

# ventra-tester in a tmux pane of e2e_columns x e2e_lines; when it ends, its exit code and the terminal's
# modes are written to $work/exit and $work/stty, and the pane stays.
e2e_start_tester() {
    local args="" wait_for_record=""
    [ $# -gt 0 ] && args=$(printf ' %q' "$@")
    [ "$e2e_record" = 1 ] && wait_for_record="until [ -e $work/recording ]; do sleep 0.05; done; "
    e2e_server_settled
    tmux -L "$socket" -f /dev/null new-session -d -x "$e2e_columns" -y "$e2e_lines" \
        "${wait_for_record}TERM=$e2e_term${e2e_terminfo:+ TERMINFO=$(printf %q "$e2e_terminfo")} $(printf %q "$tester")$args; echo \$? >$work/exit.tmp; stty -a >$work/stty; mv $work/exit.tmp $work/exit; echo TESTER-ENDED; exec sleep 600"
    if [ "$e2e_record" = 1 ]; then
        tmux -L "$socket" pipe-pane -o "cat >$work/output"
        touch "$work/recording"
    fi
}

# No terminfo padding ("$<5>", a delay) ever shown as text: not on the screen, nor, when
# recorded, anywhere in what the tester wrote to its terminal.
e2e_no_padding() {
    local text
    text=$(e2e_screen)
    if grep -qF '$<' <<<"$text"; then e2e_fail "terminfo padding shown on the screen (TERM=$e2e_term)"; fi
    if [ "$e2e_record" = 1 ] && grep -qF '$<' "$work/output"; then
        e2e_fail "terminfo padding written to the terminal (TERM=$e2e_term): $(grep -aoE '.{0,12}[$]<[0-9.*/]*>?' "$work/output" | head -3 | cat -v | tr '\n' ' ')"
    fi
}

# Runs the command until it succeeds or the deadline (seconds) passes.
e2e_until() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    while ! "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

# shellcheck disable=SC2120  # capture-pane's options (-e) are optional
e2e_screen() {
    tmux -L "$socket" capture-pane -p "$@"
}

# The capture is taken whole before grep looks at it: grep -q stopping early would
# otherwise break the pipe and fail the test under pipefail.
e2e_screen_has() {
    local text
    text=$(e2e_screen)
    grep -qE -- "$1" <<<"$text"
}

# Waits (up to seconds) for an extended regular expression on the screen.
e2e_wait_for() {
    local pattern=$1 seconds=${2:-10}
    e2e_until "$seconds" e2e_screen_has "$pattern" || e2e_fail "no /$pattern/ on the screen after ${seconds}s"
}

e2e_keys() {
    tmux -L "$socket" send-keys "$@"
}

# Row n of the terminal (0-based), padded with blanks to the pane's width.
e2e_row() {
    e2e_screen | sed -n "$(($1 + 1))p" | awk -v w="$e2e_columns" '{ printf "%-*s\n", w, $0 }'
}

e2e_resize() {  # columns rows
    tmux -L "$socket" resize-window -x "$1" -y "$2"
    e2e_columns=$1
    e2e_lines=$2
}

# The first screen row in view and the number in view, from the key bar's mark
# ("Rows a-b/30"); without a mark the whole screen is in view.
# shellcheck disable=SC2034  # VIEW_TOP and VIEW_ROWS are the tests' to read
e2e_view() {
    local bar mark
    bar=$(e2e_screen | sed -n "${e2e_lines}p")
    mark=$(grep -oE 'Rows [0-9]+-[0-9]+/30' <<<"$bar" || true)
    if [ -z "$mark" ]; then
        VIEW_TOP=0
        VIEW_ROWS=30
        return
    fi
    mark=${mark#Rows }
    mark=${mark%/30}
    VIEW_TOP=$((${mark%-*} - 1))
    VIEW_ROWS=$((${mark#*-} - VIEW_TOP))
}

# Text of width w at (row, column) of the terminal.
e2e_cells() {
    local row=$1 column=$2 width=$3
    local line
    line=$(e2e_row "$row")
    printf '%s' "${line:$column:$width}"
}

# The request frame for an address, command letter and payload (EOT added), as hex.
e2e_request_hex() {
    local address=$1 letter=$2 payload=$3
    local text
    text=$(printf ':%02d%s%s' "$address" "$letter" "$payload")
    local sum=4 hex="" i byte
    for ((i = 0; i < ${#text}; i++)); do
        byte=$(printf '%d' "'${text:$i:1}")
        sum=$((sum + byte))
        hex+=$(printf '%02X ' "$byte")
    done
    hex+="04 "
    hex+=$(printf '%02X' $(((0 - sum) & 0x7F)))
    printf '%s' "$hex"
}

# The device's reply to a request, as an array of byte values (REPLY).
e2e_reply_for() {
    local hex
    hex=$("$sim" "$@" --reply-for "$REQUEST")
    REPLY_BYTES=()
    local h
    for h in $hex; do REPLY_BYTES+=($((16#$h))); done
}

# Byte at a position of the reply store as the character a cell shows ("?" when not
# printable), in CHAR; no subshell, as the views' tests ask for thousands of them.
e2e_char_into() {
    local value=${REPLY_BYTES[$1]:-0}
    if [ "$value" -ge 32 ] && [ "$value" -lt 127 ]; then
        local hex
        printf -v hex %02x "$value"
        printf -v CHAR '%b' "\\x$hex"
    else
        CHAR='?'
    fi
}

e2e_char_at() {
    e2e_char_into "$1"
    printf '%s' "$CHAR"
}

# A field as the view writes it: up to 10 bytes, ending before the first 0.
e2e_field_at() {
    local position=$1 i value out=""
    for ((i = 0; i < 10; i++)); do
        value=${REPLY_BYTES[$((position + i))]:-0}
        [ "$value" -eq 0 ] && break
        e2e_char_into $((position + i))
        out+=$CHAR
    done
    printf '%s' "$out"
}

# shellcheck disable=SC2120  # the seconds are optional
e2e_wait_exit() {
    e2e_until "${1:-15}" test -f "$work/exit" || e2e_fail "ventra-tester did not end"
}
