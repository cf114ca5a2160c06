#!/usr/bin/env bash
# The reply views on the terminal: a bank of Current Volume replies from the simulator's
# known data, cell by cell where the views put them (the screen's row r is the terminal's
# row 2 + r - the first row in view); then Stored Totals, Sale Info, Price, Meter Totals,
# Flow Rate Values and Status each drawn once for pump 01, and BANK INCREMENT moving on to
# pumps 09 to 16. Run at several sizes (E2E_SIZE): on a terminal too short for the whole
# screen, a row out of view is scrolled to with the keys, and the bands of Current Volume
# must fit without scrolling. Under another terminal type (E2E_TERM, e.g. vt100 with its
# padded strings), the same, and no padding reaches the terminal as text.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh" "$1" "$2"

seed=5
e2e_start_sim --frozen --seed $seed --no-pacing
e2e_start_tester --com "1=$link" --start

cell_columns=(1 18 35 52)
grid_row() { echo $(($1 % 8 < 4 ? 1 : 12)); }   # screen row of pump index p's cell
grid_column() { echo "${cell_columns[$(($1 % 4))]}"; }

# Expects text at (screen row, column), waiting for it to be drawn. The last capture
# is kept, so a screen already drawn is read once for many cells. A row out of view is
# brought in by the keys (Home above, PgDn below), each one counted.
screen_lines=()
view_top=0
view_rows=30
scroll_keys=0
capture() {
    mapfile -t screen_lines < <(tmux -L "$socket" capture-pane -p)
    local pattern='Rows ([0-9]+)-([0-9]+)/30'
    view_top=0
    view_rows=30
    if [[ ${screen_lines[$((e2e_lines - 1))]:-} =~ $pattern ]]; then
        view_top=$((BASH_REMATCH[1] - 1))
        view_rows=$((BASH_REMATCH[2] - view_top))
    fi
}
cells_now() {  # row column width: the text in CELLS, without a subshell
    local line
    if [ "$1" -lt $view_top ] || [ "$1" -ge $((view_top + view_rows)) ]; then
        printf -v CELLS '(row %d out of view: rows %d-%d)' "$1" $view_top $((view_top + view_rows - 1))
        return
    fi
    printf -v line '%-100s' "${screen_lines[$((2 + $1 - view_top))]:-}"
    CELLS=${line:$2:$3}
}
expect_at() {
    local row=$1 column=$2 text=$3
    local deadline=$((SECONDS + 15))
    while cells_now "$row" "$column" ${#text}; [ "$CELLS" != "$text" ]; do
        [ $SECONDS -ge $deadline ] && e2e_fail "expected '$text' at row $row, column $column; found '$CELLS'"
        if [ "$row" -lt $view_top ]; then
            e2e_keys Home
            scroll_keys=$((scroll_keys + 1))
        elif [ "$row" -ge $((view_top + view_rows)) ]; then
            e2e_keys PgDn
            scroll_keys=$((scroll_keys + 1))
        fi
        sleep 0.05
        capture
    done
}

ask() {  # letter payload: REPLY_BYTES for pump requests at address 00
    REQUEST=$(e2e_request_hex 0 "$1" "$2")
    e2e_reply_for --frozen --seed $seed
    [ ${#REPLY_BYTES[@]} -gt 0 ] || e2e_fail "no reply from ventra-sim --reply-for for $1 '$2'"
}

# A bank of Current Volume: every pump's header and its eight hose lines.
for p in 0 1 2 3 4 5 6 7; do
    printf -v payload ' %02d0 %02d1 %02d2 %02d3 %02d4 %02d5 %02d6 %02d7' $p $p $p $p $p $p $p $p
    ask V "$payload"
    row=$(grid_row $p)
    column=$(grid_column $p)
    expect_at "$row" "$column" "$(printf 'P# %02d S: ' $((p + 1)))$(e2e_char_at 6)"
    for h in 1 2 3 4 5 6 7 8; do
        expect_at $((row + h)) "$column" "H#$h $(e2e_char_at $((7 + 12 * (h - 1))))$(e2e_field_at $((8 + 12 * (h - 1))))"
    done
done

# Both bands fit every size from 80 x 24 up: following them needs no key.
[ $scroll_keys -eq 0 ] || e2e_fail "the Current Volume bank needed $scroll_keys scroll keys"

# Stored Totals: status "0" shows I and the totals, "1" shows B alone, else the byte.
e2e_keys M-f f Enter s Enter
ask T ' 000 001 002 003 004 005 006 007'
status=$(e2e_char_at 4)
case $status in
0)
    expect_at 1 1 'P# 01 S: I'
    for h in 1 2 3 4 5 6 7 8; do expect_at $((1 + h)) 1 "H#$h $(e2e_field_at $((6 + 11 * (h - 1))))"; done
    ;;
1) expect_at 1 1 'P# 01 S: B' ;;
*) expect_at 1 1 "P# 01 S: $status" ;;
esac

# Sale Info: VL, CR and CA lines of the four pumps of the sale group.
e2e_keys M-f f Enter i
ask S '00'
if [ "$(e2e_char_at 3)" = 0 ]; then
    expect_at 1 1 'P# 01 S: I'
    for k in 1 8; do
        expect_at $((1 + k)) 1 "VL$k $(e2e_field_at $((6 + 34 * (k - 1))))"
        expect_at $((1 + k + 9)) 1 "CR$k $(e2e_field_at $((17 + 34 * (k - 1))))"
        expect_at $((1 + k + 18)) 1 "CA$k $(e2e_field_at $((28 + 34 * (k - 1))))"
    done
else
    expect_at 1 1 "P# 01 S: "
fi

# Price: the status from the first exchange, the two fields per hose from the second.
e2e_keys M-f f Enter p
ask Z ''
status=$(e2e_char_at 6)
ask P '00'
expect_at 1 1 "P# 01 S: $status"
for h in 1 2 3 4 5 6 7 8; do
    first=$(e2e_char_at $((5 + 9 * (h - 1))))$(e2e_char_at $((6 + 9 * (h - 1))))$(e2e_char_at $((7 + 9 * (h - 1))))$(e2e_char_at $((8 + 9 * (h - 1))))
    second=$(e2e_char_at $((9 + 9 * (h - 1))))$(e2e_char_at $((10 + 9 * (h - 1))))$(e2e_char_at $((11 + 9 * (h - 1))))$(e2e_char_at $((12 + 9 * (h - 1))))
    expect_at $((1 + h)) 1 "H#$h $first $second"
done

# Meter Totals.
e2e_keys M-f f Enter m
ask M ' 00'
expect_at 1 1 'P# 01   M '
for h in 1 2 3 4 5 6 7 8; do expect_at $((1 + h)) 1 "H#$h $(e2e_field_at $((16 + 22 * (h - 1))))"; done

# Flow Rate Values: four digits in tenths, shown with one decimal.
e2e_keys M-f f Enter f
ask F ' 00'
expect_at 1 1 'P# 01  FR '
for h in 1 2 3 4 5 6 7 8; do
    value=0
    for i in 0 1 2 3; do
        byte=${REPLY_BYTES[$((5 + 5 * (h - 1) + i))]}
        value=$((value * 10 + byte - 48))
    done
    expect_at $((1 + h)) 1 "H#$h $(awk -v v=$value 'BEGIN { printf "%4.1f", v / 10 }')"
done

# Status: the state of pump 01 in words.
e2e_keys M-f f Enter s s Enter
ask Y ' 00'
hose=$(e2e_char_at 5)
case $(e2e_char_at 4) in
I) words="H#$hose IDLE" ;;
H) words="H#$hose HANDLE" ;;
A) words="H#$hose ARMED" ;;
F) words="H#$hose FLOWING" ;;
9) words="Unknown" ;;
*) words="H#$hose $(e2e_char_at 4)" ;;
esac
expect_at 1 1 'P# 01  ST '
expect_at 2 1 "$words"

# BANK INCREMENT: the same eight cells now show pumps 09 to 16.
e2e_keys F10 Left Left Enter Enter
expect_at 1 1 'P# 09  ST '
expect_at 12 52 'P# 16  ST '
e2e_no_padding
echo "PASS"
