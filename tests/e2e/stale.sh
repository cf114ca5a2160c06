#!/usr/bin/env bash
# What the cells say is true, in a real terminal (tmux, read back with capture-pane -e for
# the attributes): a device with 6 pumps an address (ventra-sim --pumps 6) refuses pumps 07
# and 08, whose cells say "refused" and nothing else; a device that stops answering leaves
# its cells' last values drawn dim, and a reply draws them normal again; while the line is
# down every cell is dim, and every cell stays dim when the line comes back to a device
# that never answers; replies whose check byte is wrong are drawn underlined, never as
# values.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

e2e_start_sim --frozen --seed 5 --no-pacing --pumps 6
e2e_start_tester --com "1=$link" --start

# The terminal's rows as text (ROW_TEXT) and, cell for cell, whether each is dim or
# underlined (ROW_DIM: "D", "U" or "."), from capture-pane -e's SGR codes; read once per
# look (awk, not a heavier interpreter: the machine is shared and every look counts).
look() {
    local both
    mapfile -t both < <(tmux -L "$socket" capture-pane -p -e | LC_ALL=C awk '{
        text = ""; marks = ""; dim = 0; under = 0; n = length($0)
        for (i = 1; i <= n; i++) {
            c = substr($0, i, 1)
            if (c == "\033" && substr($0, i + 1, 1) == "[") {
                j = i + 2; codes = ""
                while (j <= n && substr($0, j, 1) != "m") { codes = codes substr($0, j, 1); j++ }
                k = split(codes, code, ";")
                if (k == 0) { dim = 0; under = 0 }
                for (m = 1; m <= k; m++) {
                    if (code[m] == 2) dim = 1; else if (code[m] == 22) dim = 0
                    else if (code[m] == 4) under = 1; else if (code[m] == 24) under = 0
                    else if (code[m] == "" || code[m] == 0) { dim = 0; under = 0 }
                }
                i = j
                continue
            }
            text = text c; marks = marks (dim ? "D" : under ? "U" : ".")
        }
        print text; print marks }')
    ROW_TEXT=() ROW_DIM=()
    local i
    for ((i = 0; i + 1 < ${#both[@]}; i += 2)); do
        ROW_TEXT+=("${both[$i]}")
        ROW_DIM+=("${both[$((i + 1))]}")
    done
}
# The text of a cell area (screen row, column, width) of the last look and whether its
# non-blank cells are all dim, some, or none: "text|dim", "text|mixed", "text|normal"; all
# underlined (a reply with a wrong check byte wrote them): "text|bad".
cells() {  # row:column:width ...
    local area row column width text marks state i
    for area in "$@"; do
        IFS=: read -r row column width <<<"$area"
        printf -v text '%-*s' "$((column + width))" "${ROW_TEXT[$((2 + row))]:-}"
        text=${text:$column:$width}
        marks=${ROW_DIM[$((2 + row))]:-}
        marks=${marks:$column:$width}
        state=normal
        local any=0 all=1 bad=0 allBad=1
        for ((i = 0; i < width; i++)); do
            [ "${text:$i:1}" = " " ] && continue
            if [ "${marks:$i:1}" = D ]; then any=1; else all=0; fi
            if [ "${marks:$i:1}" = U ]; then bad=1; else allBad=0; fi
        done
        [ $any = 1 ] && state=mixed
        [ $any = 1 ] && [ $all = 1 ] && state=dim
        [ $bad = 1 ] && [ $allBad = 1 ] && state=bad
        echo "$text|$state"
    done
}

# Pump index p's header and first hose line (the bank 0 cells).
columns=(1 18 35 52)
header_of() { echo "$(($1 < 4 ? 1 : 12)):${columns[$(($1 % 4))]}:15"; }
first_line_of() { echo "$(($1 < 4 ? 2 : 13)):${columns[$(($1 % 4))]}:15"; }

# Every cell drawn: pumps 01 to 06 with their hoses, 07 and 08 refused.
drawn() {
    local p out
    look
    for p in 0 1 2 3 4 5; do
        out=$(cells "$(first_line_of $p)")
        [[ $out == "H#1 "*"|normal" ]] || return 1
    done
    for p in 6 7; do
        [ "$(cells "$(first_line_of $p)")" = "refused        |normal" ] || return 1
    done
}
e2e_until 15 drawn || e2e_fail "the cells are not drawn as the device answers: $(cells "$(first_line_of 0)" "$(first_line_of 6)")"
# Refused cells hold the header and "refused" only: nothing below it.
for p in 6 7; do
    header=$(cells "$(header_of $p)")
    [[ $header == "P# 0$((p + 1)) S:  "* ]] || e2e_fail "pump $((p + 1))'s header: $header"
    for r in 14 15 16 17 18 19 20; do
        [ "$(cells "$r:${columns[$((p % 4))]}:15")" = "               |normal" ] || e2e_fail "pump $((p + 1)): row $r not blank"
    done
done
echo "refused pumps ok"

# The device stops answering: the cell whose request times out keeps its values, dim.
kill -STOP "$sim_pid"
some_dim() { look; cells "$(header_of 0)" "$(header_of 1)" "$(header_of 2)" "$(header_of 3)" "$(header_of 4)" \
    "$(header_of 5)" | grep -q '|dim$'; }
e2e_until 10 some_dim || e2e_fail "no cell dim after its time-out"
stale=$(for p in 0 1 2 3 4 5; do cells "$(first_line_of $p)"; done | grep '|dim$' | head -1)
[[ $stale == "H#1 "?*"|dim" ]] || e2e_fail "the stale cell lost its values: '$stale'"
e2e_screen_has 'line down' && e2e_fail "line down on a line that is up"
kill -CONT "$sim_pid"
none_dim() { look; ! cells "$(header_of 0)" "$(header_of 1)" "$(header_of 2)" "$(header_of 3)" "$(header_of 4)" \
    "$(header_of 5)" "$(first_line_of 0)" "$(first_line_of 5)" | grep -q '|dim$'; }
e2e_until 15 none_dim || e2e_fail "a reply did not draw the cell normal again"
echo "stale after a time-out, normal after a reply ok"

# The line goes down: every cell dim, the refused ones too.
rm -f "$link"
kill -9 "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
e2e_wait_for 'line down *$' 5
all_dim() {
    local p
    look
    for p in 0 5 6 7; do cells "$(header_of $p)" "$(first_line_of $p)"; done | grep -qv '|dim$' && return 1
    return 0
}
e2e_until 5 all_dim || e2e_fail "not every cell dim while the line is down"
echo "line down: every cell dim ok"

# The line comes back to a device that never answers (every reply lost): the cells' marks
# are their own, so every cell stays dim while its pump is asked and times out.
e2e_start_sim --frozen --seed 5 --no-pacing --pumps 6 --fault lost
e2e_until 10 bash -c "! tmux -L $socket capture-pane -p | grep -q 'line down *$'" || e2e_fail "the line did not come back"
asked() { [ "$(grep -c ' rx ' "$work/trace" 2>/dev/null || true)" -ge "$1" ]; }
e2e_until 10 asked 1 || e2e_fail "no request reached the silent device"
for ((look_at = 0; look_at < 8; look_at++)); do
    all_dim || e2e_fail "a cell drawn live after the line came back to a silent device: $(cells "$(header_of 0)" "$(first_line_of 0)")"
    sleep 0.5
done
asked 3 || e2e_fail "too few requests while the device was silent"
echo "line back to a silent device: every cell stays dim ok"

# Replies whose check byte is wrong (control bytes written over their fields, the check byte
# left as it was): what they wrote is underlined, never drawn as values nor as stale.
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
rm -f "$link"
e2e_wait_for 'line down *$' 5
e2e_start_sim --frozen --seed 7 --no-pacing --fault controls
# A reply's control bytes may move the writer's cursor or blank a row, so any row of a cell
# counts: its header or one of its hose lines.
some_bad() {
    local p r top
    look
    for p in 0 1 2 3 4 5 6 7; do
        top=$((p < 4 ? 1 : 12))
        for ((r = top; r <= top + 8; r++)); do cells "$r:${columns[$((p % 4))]}:15"; done
    done | grep -q '|bad$'
}
e2e_until 15 some_bad || e2e_fail "no cell drawn as written by a reply with a bad check byte: $(cells "$(header_of 0)")"
echo "a reply with a bad check byte: its cell underlined ok"
echo "PASS"
