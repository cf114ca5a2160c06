// The reply views: one reply laid out in its pump's cell of the screen.
//
// Eight cells of 17 columns in two bands of 11 rows; a pump's cell is its index modulo 8
// (Sale Info: modulo 4, top band only). Each view writes a header at the cell's origin
// and one line per hose below it, reading the reply at fixed positions, one later when
// the request carried a sequence character. Lines are not blanked first.
//
// A view reads only what its reply brought. The store is not cleared between exchanges, so
// past the reply's end it still holds earlier replies, other pumps' among them: positions
// from the reply's first EOT on read as empty, and a line whose field the reply did not
// bring whole is drawn with blanks where the reply ended, never with what the store still
// holds there. A refusal shows the header and "refused" (or, without the field kit, blank
// lines) in place of the hose lines.
//
// A cell is fresh only where the reply it was given wrote it. The header and the lines a
// reply writes take the reply's mark (fresh, or check-bad when its check byte was wrong);
// the lines it does not write (a busy or other status-only reply of Stored Totals and Sale
// Info, a Price whose status reply brought no status) keep their values and are marked
// stale under the fresh header. After a time-out the header alone is written and the whole
// cell keeps its last values, marked stale.
#include <cstdio>
#include <cstring>

#include "screen/screen.h"

enum {
    FIELD_LENGTH = 10,
    HOSES = 8,
    LAST_PLACED_INDEX = 31,
    LINE_WIDTH = 15,  // the longest line any view writes
    CELL_WIDTH = 17,
    SALE_LAST_ROW = 27,
    EOT = 0x04,
};

ViewPlacement viewPlacement;

static const int32_t cellColumns[4] = {1, 18, 35, 52};
static const char blankLine[] = "               ";  // LINE_WIDTH spaces
static const char refusedLine[] = "refused        ";
static_assert(sizeof blankLine == LINE_WIDTH + 1 && sizeof refusedLine == LINE_WIDTH + 1, "one line's width");

// One reply as a view reads it: its store, one position later after a sequence character,
// and where it ends.
struct Reading {
    const uint8_t *store;
    int32_t shift;
    int32_t end;
};

static Reading reading_of(const uint8_t *reply, int32_t useSequence)
{
    return Reading{reply, useSequence != 0 ? 1 : 0, disp_reply_end(reply)};
}

int32_t disp_reply_end(const uint8_t *reply)
{
    const void *eot = memchr(reply, EOT, SCREEN_REPLY_SIZE);
    return eot != nullptr ? (int32_t)((const uint8_t *)eot - reply) : SCREEN_REPLY_SIZE;
}

// ":" [sequence character] two address digits "?" the letter refused, then EOT.
static int refusal(const Reading &r)
{
    return r.store[0] == ':' && r.end == 5 + r.shift && r.store[3 + r.shift] == '?';
}

int disp_refusal(const uint8_t *reply, int32_t useSequence)
{
    return refusal(reading_of(reply, useSequence));
}

// Text formatted by the view, handed to the writer with its string length.
static void write_text(const char *text)
{
    disp_write(text, (int32_t)strlen(text));
}

void disp_cell(int32_t pumpIndex)
{
    if (pumpIndex < 0 || pumpIndex > LAST_PLACED_INDEX) return;
    int32_t cell = pumpIndex % 8;
    viewPlacement.cellRow = cell < 4 ? 1 : 12;
    viewPlacement.cellColumn = cellColumns[cell % 4];
    disp_goto(viewPlacement.cellRow, viewPlacement.cellColumn);
}

void disp_field(const uint8_t *field)
{
    int32_t count = 0;
    while (count < FIELD_LENGTH && field[count] != 0) count++;
    disp_write((const char *)field, count);
}

// 1 when the reply brought the byte at a layout position: it lies before the reply's end.
static int brought(const Reading &r, int32_t position)
{
    int32_t index = position + r.shift;
    return index >= 0 && index < r.end;
}

// 1 when the reply brought count bytes from a layout position.
static int brought_all(const Reading &r, int32_t position, int32_t count)
{
    return brought(r, position) && brought(r, position + count - 1);
}

// The byte at a layout position; a position the reply did not bring reads as 0, as the
// views' empty, and one past the store (reachable only by a pump index no poll request
// carries) too.
static uint8_t at(const Reading &r, int32_t position)
{
    return brought(r, position) ? r.store[position + r.shift] : 0;
}

// The same where a character is written in any case: a blank for a byte the reply did not bring.
static uint8_t at_or_blank(const Reading &r, int32_t position)
{
    return brought(r, position) ? r.store[position + r.shift] : (uint8_t)' ';
}

// A 10-character field: as disp_field writes it when the reply brought it whole; otherwise
// what the reply brought of it (up to a 0 byte) and blanks to the field's width.
static void write_field(const Reading &r, int32_t position)
{
    if (brought_all(r, position, FIELD_LENGTH)) {
        disp_field(r.store + position + r.shift);
        return;
    }
    char text[FIELD_LENGTH + 1];
    int32_t n = 0;
    while (n < FIELD_LENGTH && brought(r, position + n) && at(r, position + n) != 0) {
        text[n] = (char)at(r, position + n);
        n++;
    }
    while (n < FIELD_LENGTH) text[n++] = ' ';
    text[n] = 0;
    disp_write(text, n);
}

// Steps 1 and 2 of every view: a pending clear takes the whole call.
static int clear_instead(void)
{
    if (screen.clearPending == 1) {
        disp_clear();
        return 1;
    }
    return 0;
}

static void header(const char *format, int32_t pumpIndex)
{
    char text[32];
    snprintf(text, sizeof text, format, (int)(pumpIndex + 1));
    write_text(text);
}

static void header_with(const char *format, int32_t pumpIndex, uint8_t character)
{
    char text[32];
    snprintf(text, sizeof text, format, (int)(pumpIndex + 1), character);
    write_text(text);
}

// Moves to the next line of the cell, at its origin column.
static void next_line(void)
{
    viewPlacement.cellRow++;
    disp_goto(viewPlacement.cellRow, viewPlacement.cellColumn);
}

// Moves to hose h's line and writes its label.
static void hose_line(int32_t hose, const char *labelFormat)
{
    char text[16];
    next_line();
    snprintf(text, sizeof text, labelFormat, (int)hose);
    write_text(text);
}

static int no_reply(const uint8_t *reply)
{
    return reply[0] == 0;
}

// A header's state character: a space when no reply came or the reply ended before it,
// never a byte that an earlier reply (another pump's) left in the store.
static uint8_t state_at(const Reading &r, int32_t position)
{
    return no_reply(r.store) ? (uint8_t)' ' : at_or_blank(r, position);
}

// What the reply given makes of the rows it wrote: none (a time-out) confirms nothing.
static int32_t reply_mark(const uint8_t *reply)
{
    if (no_reply(reply)) return DISP_STALE;
    return screen.replyCheckBad == 1 ? DISP_CHECK_BAD : DISP_FRESH;
}

static void mark_rows(int32_t firstRow, int32_t lastRow, int32_t mark)
{
    PlatArea rows = {firstRow, viewPlacement.cellColumn, lastRow, viewPlacement.cellColumn + CELL_WIDTH - 1};
    disp_mark(rows, mark);
}

// The cell of the view just drawn, from its origin (the header's row) to its last row: the
// header with the reply's mark, the rows below it too when the view wrote them, stale when
// it left them as they were.
static void mark_cell(int32_t originRow, int32_t lastRow, const uint8_t *reply, int linesWritten)
{
    mark_rows(originRow, originRow, reply_mark(reply));
    mark_rows(originRow + 1, lastRow, linesWritten ? reply_mark(reply) : (int32_t)DISP_STALE);
}

// A view's lines, blank: nothing of an earlier reply stays in the cell. A refusal has
// "refused" on the first (with the field kit).
static void blank_lines(int32_t count, int refused)
{
    for (int32_t line = 0; line < count; line++) {
        next_line();
        write_text(line == 0 && refused && screen.refusalText == 1 ? refusedLine : blankLine);
    }
}

void disp_current_volume(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    int32_t origin = viewPlacement.cellRow;
    Reading r = reading_of(reply, useSequence);
    int refused = refusal(r);
    header_with("P# %02d S: %c", pumpIndex, refused ? (uint8_t)' ' : state_at(r, 6));
    if (refused) {
        blank_lines(HOSES, 1);
    } else if (!no_reply(reply)) {
        for (int32_t h = 1; h <= HOSES; h++) {
            hose_line(h, "H#%d ");
            // The hose's state letter: one character, or none for a 0 byte, as "%c" formats it.
            const char state[2] = {(char)(brought(r, 7 + 12 * (h - 1)) ? at(r, 7 + 12 * (h - 1)) : ' '), 0};
            write_text(state);
            write_field(r, 8 + 12 * (h - 1));
        }
    }
    mark_cell(origin, origin + HOSES, reply, 1);
}

// Status "0": the header says I and the totals follow; "1": B alone; else the byte alone.
static int status_header(int32_t pumpIndex, uint8_t status)
{
    if (status == '0') {
        header("P# %02d S: I", pumpIndex);
        return 1;
    }
    if (status == '1')
        header("P# %02d S: B", pumpIndex);
    else
        header_with("P# %02d S: %c", pumpIndex, status);
    return 0;
}

void disp_stored_totals(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    int32_t origin = viewPlacement.cellRow;
    Reading r = reading_of(reply, useSequence);
    int linesWritten = 1;
    if (refusal(r)) {
        header_with("P# %02d S: %c", pumpIndex, ' ');
        blank_lines(HOSES, 1);
    } else if (status_header(pumpIndex, state_at(r, 4)) && !no_reply(reply)) {
        for (int32_t h = 1; h <= HOSES; h++) {
            hose_line(h, "H#%d ");
            write_field(r, 6 + 11 * (h - 1));
        }
    } else if (!no_reply(reply) && !brought(r, 4)) {
        blank_lines(HOSES, 0);  // a reply that ended before its status brought no totals
    } else {
        linesWritten = 0;  // busy, or another status: the totals below are not this reply's
    }
    mark_cell(origin, origin + HOSES, reply, linesWritten);
}

void disp_sale_info(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    if (pumpIndex >= 0 && pumpIndex <= LAST_PLACED_INDEX) {
        viewPlacement.cellRow = 1;
        viewPlacement.cellColumn = cellColumns[pumpIndex % 4];
        disp_goto(1, viewPlacement.cellColumn);
    }
    int32_t origin = viewPlacement.cellRow;
    Reading r = reading_of(reply, useSequence);
    static const char *const labels[3] = {"VL%d ", "CR%d ", "CA%d "};
    int refused = refusal(r);
    int linesWritten = 1;
    if (refused || (!no_reply(reply) && !brought(r, 3))) {
        // The header, then every line of the column blank: "refused" on the first after a
        // refusal. A reply that ended before its status brought no sale lines either.
        header_with("P# %02d S: %c", pumpIndex, ' ');
        for (int32_t k = 1; k <= HOSES; k++) {
            viewPlacement.cellRow++;
            for (int32_t part = 0; part < 3; part++) {
                disp_goto(viewPlacement.cellRow + 9 * part, viewPlacement.cellColumn);
                write_text(k == 1 && part == 0 && refused && screen.refusalText == 1 ? refusedLine : blankLine);
            }
        }
    } else if (status_header(pumpIndex, state_at(r, 3)) && !no_reply(reply)) {
        for (int32_t k = 1; k <= HOSES; k++) {
            viewPlacement.cellRow++;
            for (int32_t part = 0; part < 3; part++) {
                char text[16];
                disp_goto(viewPlacement.cellRow + 9 * part, viewPlacement.cellColumn);
                snprintf(text, sizeof text, labels[part], (int)k);
                write_text(text);
                write_field(r, 6 + 11 * part + 34 * (k - 1));
            }
        }
    } else {
        linesWritten = 0;  // busy, or another status: the sale lines are not this reply's
    }
    mark_cell(origin, origin + SALE_LAST_ROW - 1, reply, linesWritten);
}

void disp_price(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence, const uint8_t *savedStatuses)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    int32_t origin = viewPlacement.cellRow;
    uint8_t status = pumpIndex >= 0 && pumpIndex < 16 ? savedStatuses[pumpIndex] : 0;
    if (status == 0) {
        // Nothing is written: what the cell shows, header and lines, is not this reply's.
        mark_rows(origin, origin + HOSES, DISP_STALE);
        return;
    }
    Reading r = reading_of(reply, useSequence);
    header_with("P# %02d S: %c", pumpIndex, status);
    if (refusal(r)) {
        blank_lines(HOSES, 1);
    } else if (!no_reply(reply)) {
        for (int32_t h = 1; h <= HOSES; h++) {
            char text[16];
            uint8_t b[8];
            for (int32_t i = 0; i < 4; i++) {
                b[i] = at_or_blank(r, 5 + 9 * (h - 1) + i);
                b[4 + i] = at_or_blank(r, 9 + 9 * (h - 1) + i);
            }
            hose_line(h, "H#%d ");
            // One string: a 0 among the eight reply bytes ends it there.
            snprintf(text, sizeof text, "%c%c%c%c %c%c%c%c  ", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
            write_text(text);
        }
    }
    mark_cell(origin, origin + HOSES, reply, 1);
}

void disp_meter_totals(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    int32_t origin = viewPlacement.cellRow;
    Reading r = reading_of(reply, useSequence);
    header("P# %02d   M ", pumpIndex);
    if (refusal(r)) {
        blank_lines(HOSES, 1);
    } else if (!no_reply(reply)) {
        for (int32_t h = 1; h <= HOSES; h++) {
            hose_line(h, "H#%d ");
            write_field(r, 16 + 22 * (h - 1));
            disp_write(" ", 1);
        }
    }
    mark_cell(origin, origin + HOSES, reply, 1);
}

void disp_flow_rate(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    int32_t origin = viewPlacement.cellRow;
    Reading r = reading_of(reply, useSequence);
    header("P# %02d  FR ", pumpIndex);
    if (refusal(r)) {
        blank_lines(HOSES, 1);
    } else if (!no_reply(reply)) {
        for (int32_t h = 1; h <= HOSES; h++) {
            int32_t position = 5 + 5 * (h - 1);
            char text[32];
            hose_line(h, "H#%d ");
            if (!brought_all(r, position, 4)) {
                // No number from digits the reply did not bring: the line's rest is blank.
                write_text(blankLine + 4);
                continue;
            }
            // Read as decimal digits without checking them: a space counts as -16.
            int32_t value = 0;
            for (int32_t i = 0; i < 4; i++) value = value * 10 + ((int8_t)at(r, position + i) - 48);
            snprintf(text, sizeof text, "%4.1f", (double)value / 10.0);
            write_text(text);
        }
    }
    mark_cell(origin, origin + HOSES, reply, 1);
}

void disp_status(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    if (clear_instead()) return;
    disp_cell(pumpIndex);
    int32_t origin = viewPlacement.cellRow;
    Reading r = reading_of(reply, useSequence);
    header("P# %02d  ST ", pumpIndex);
    if (refusal(r)) {
        blank_lines(1, 1);
    } else if (!no_reply(reply)) {
        next_line();
        char text[32];
        if (!brought_all(r, 4 + 2 * pumpIndex, 2)) {
            // The reply ended before this pump's state: nothing of another pump's is shown.
            write_text(blankLine);
        } else {
            uint8_t state = at(r, 4 + 2 * pumpIndex);
            uint8_t hose = at(r, 5 + 2 * pumpIndex);
            switch (state) {
            case '9': snprintf(text, sizeof text, "Unknown"); break;
            case 'I': snprintf(text, sizeof text, "H#%c IDLE   ", hose); break;
            case 'H': snprintf(text, sizeof text, "H#%c HANDLE ", hose); break;
            case 'A': snprintf(text, sizeof text, "H#%c ARMED  ", hose); break;
            case 'F': snprintf(text, sizeof text, "H#%c FLOWING", hose); break;
            default: snprintf(text, sizeof text, "H#%c %c", hose, state); break;
            }
            write_text(text);
        }
    }
    mark_cell(origin, origin + 1, reply, 1);
}
