// Drawing, at most once per pass: the whole terminal (draw_all), or only what changed since
// the last draw (draw_changes); curses then sends only the characters that differ. The T and
// R indicators alone may go to the terminal directly (see write_indicators).
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "frontends/terminal/find_box.h"
#include "frontends/terminal/keys.h"
#include "field/exchange_log.h"
#include "frontends/terminal/menu_model.h"
#include "frontends/terminal/send_box.h"
#include "field/line_view.h"
#include "field/pumps_page.h"
#include "field/stats_page.h"
#include "frontends/terminal/text.h"
#include "frontends/terminal/ui.h"
#include "screen/screen.h"
#include "shell/scan.h"

#include <curses.h>

enum {
    LABEL_SIZE = 40,
    BAR_FIRST_COLUMN = 1,
    ABOUT_WIDTH = 46,
    ABOUT_HEIGHT = 12,
    FULL_ROWS = UI_GRID_ROW + SCREEN_ROWS,  // the status line, the menu bar and the whole screen
    HELP_TOP = 1,
    HELP_WIDTH = 78,
    STATS_WIDTH = STPG_WIDTH + 4,  // the page's lines, a blank and a border each side: 80
    TEXT_SIZE = 128,
};

// The About picture in characters: a dispenser with its hose.
// One entry a line, as it is drawn.
// clang-format off
static const char *const aboutPicture[] = {
    " .-----. ",
    " |[888]|_",
    " | ::: | \\",
    " |  =  |  |",
    " |_____|  o",
};
// clang-format on

static void text_at(int32_t row, int32_t column, const char *text)
{
    mvaddnstr(row, column, text, COLS - column > 0 ? COLS - column : 0);
}

// A label with its mnemonic letter underlined.
static void label_at(int32_t row, int32_t column, int32_t entry, attr_t attributes)
{
    const char *t = menuEntries[entry].text;
    move(row, column);
    for (; *t != 0; t++) {
        if (*t == '&' && t[1] != 0) {
            t++;
            addch((chtype)(uint8_t)*t | attributes | A_UNDERLINE);
            continue;
        }
        addch((chtype)(uint8_t)*t | attributes);
    }
}

static int32_t label_length(int32_t entry)
{
    char label[LABEL_SIZE];
    menu_label(entry, label, sizeof label);
    return (int32_t)strlen(label);
}

// Column of top menu n's label on the bar.
static int32_t bar_column(int32_t top)
{
    int32_t column = BAR_FIRST_COLUMN;
    for (int32_t i = 0; i < top; i++) column += label_length(menu_top_entry(i)) + 3;
    return column;
}

// Plain ASCII borders: they look the same in every terminal and every locale.
static void frame(int32_t top, int32_t left, int32_t height, int32_t width)
{
    for (int32_t r = top; r < top + height; r++) mvhline(r, left, ' ', width);
    mvhline(top, left + 1, '-', width - 2);
    mvhline(top + height - 1, left + 1, '-', width - 2);
    mvvline(top + 1, left, '|', height - 2);
    mvvline(top + 1, left + width - 1, '|', height - 2);
    mvaddch(top, left, '+');
    mvaddch(top, left + width - 1, '+');
    mvaddch(top + height - 1, left, '+');
    mvaddch(top + height - 1, left + width - 1, '+');
}

// The status line as last drawn: its text, and that text fitted to the width it had.
static struct {
    char title[STATUS_LINE_SIZE];
    char fitted[STATUS_LINE_SIZE];
    int32_t columns;
} statusDrawn;

// T and R flip twice an exchange in the last columns of the status line. Through curses,
// each flip costs a cursor movement to the edge of the terminal, which curses plans by
// trying every tactic it has (tens of thousands of instructions a flip). Where the terminal
// can save and restore its cursor, the flipped character goes straight to the terminal
// between the two instead, with curses's cursor and attributes left as they were. Curses
// then keeps the characters it last drew there, so both indicators are written again after
// every update that drew the status line: the terminal always shows the current ones.
static struct {
    int32_t checked;
    int32_t usable;
    const char *save;
    const char *restore;
    const char *address;
    const char *reverse;
    const char *normal;
    int32_t due;  // indicators to be written after the next update: DUE_T, DUE_R
} direct;

enum { DUE_T = 1, DUE_R = 2, DUE_BOTH = DUE_T | DUE_R };

static const char *capability(const char *name)
{
    const char *text = tigetstr(name);
    return text == nullptr || text == (char *)-1 ? nullptr : text;
}

static int direct_usable(void)
{
    if (!direct.checked) {
        direct.checked = 1;
        direct.save = capability("sc");
        direct.restore = capability("rc");
        direct.address = capability("cup");
        direct.reverse = capability("rev");
        direct.normal = capability("sgr0");
        direct.usable = direct.save && direct.restore && direct.address && direct.reverse && direct.normal;
    }
    return direct.usable;
}

// Column of the indicator after the last "T:" or "R:" of text, or -1.
static int32_t indicator_column(const char *text, char letter)
{
    const char mark[3] = {letter, ':', 0};
    const char *last = NULL;
    for (const char *at = strstr(text, mark); at != NULL; at = strstr(at + 1, mark)) last = at;
    if (last == NULL || last[2] == 0) return -1;
    return (int32_t)(last + 2 - text);
}

static void draw_status_line(void)
{
    text_fit_title(termUi.title, COLS, statusDrawn.fitted, sizeof statusDrawn.fitted);
    memcpy(statusDrawn.title, termUi.title, sizeof statusDrawn.title);
    statusDrawn.columns = COLS;
    attron(A_REVERSE);
    mvhline(UI_STATUS_ROW, 0, ' ', COLS);
    text_at(UI_STATUS_ROW, 0, statusDrawn.fitted);
    attroff(A_REVERSE);
    direct.due = DUE_BOTH;
}

// The indicators due, as the drawn status line has them, straight to the terminal.
static void write_indicators(void)
{
    int32_t due = direct.due;
    direct.due = 0;
    // Not over the too-small message; the layout alone says so (view_place would also move
    // the viewport, which the update just drawn has placed).
    if (!direct_usable() || view_layout(COLS, LINES).rows == 0) return;
    // Each string through tputs (term_padded): a description may carry padding ("$<5>"
    // in vt100's), which is a delay and must never reach the terminal as text.
    char out[256];
    size_t length = 0;
    for (char letter : {'T', 'R'}) {
        if ((due & (letter == 'T' ? DUE_T : DUE_R)) == 0) continue;
        int32_t column = indicator_column(statusDrawn.fitted, letter);
        if (column < 0 || column >= COLS) continue;
        const char indicator[2] = {statusDrawn.fitted[column], 0};
        if (!term_padded(direct.save, out, sizeof out, &length) ||
            !term_padded(tiparm(direct.address, UI_STATUS_ROW, column), out, sizeof out, &length) ||
            !term_padded(direct.reverse, out, sizeof out, &length) ||
            !term_padded(indicator, out, sizeof out, &length) ||
            !term_padded(direct.normal, out, sizeof out, &length) ||
            !term_padded(direct.restore, out, sizeof out, &length))
            return;
    }
    fwrite(out, 1, length, stdout);
    fflush(stdout);
}

// The indicator after the last "T:" or "R:" of the drawn status line set to the one in
// the new text. 0 when the drawn line has no such place.
static int patch_indicator(char letter)
{
    int32_t column = indicator_column(statusDrawn.fitted, letter);
    int32_t now = indicator_column(termUi.title, letter);
    if (column < 0 || now < 0 || column >= COLS) return 0;
    char value = termUi.title[now];
    if (statusDrawn.fitted[column] == value) return 1;
    statusDrawn.fitted[column] = value;
    if (direct_usable())
        direct.due |= letter == 'T' ? DUE_T : DUE_R;
    else
        mvaddch(UI_STATUS_ROW, column, (chtype)(uint8_t)value | A_REVERSE);
    return 1;
}

// A status line that differs from the drawn one only in its T and R indicators, on a
// terminal as wide as before, gets just those two characters; any other, the whole row.
// 1 when curses has something to send for it.
static int32_t update_status_line(void)
{
    if (statusDrawn.columns == COLS && text_same_but_indicators(termUi.title, statusDrawn.title) &&
        patch_indicator('T') && patch_indicator('R')) {
        memcpy(statusDrawn.title, termUi.title, sizeof statusDrawn.title);
        return !direct_usable();
    }
    draw_status_line();
    return 1;
}

static void draw_menu_bar(void)
{
    for (int32_t top = 0; top < menu_top_count(); top++) {
        attr_t attributes = menuState.depth > 0 && menuState.selected[0] == top ? A_REVERSE : A_NORMAL;
        int32_t column = bar_column(top);
        if (attributes != A_NORMAL) mvaddch(UI_MENU_ROW, column - 1, ' ' | attributes);
        label_at(UI_MENU_ROW, column, menu_top_entry(top), attributes);
        if (attributes != A_NORMAL) addch(' ' | attributes);
    }
}

// The menu bar row's right end: the one place with room that leaves the status line's
// text as it is. While the scan holds the port (polling has none) it says so; otherwise a
// started port's line that is down.
static void draw_line_mark(void)
{
    const char *mark = scan_running() ? " scanning " : termUi.lineDown == 1 ? " line down " : nullptr;
    if (mark == nullptr) return;
    attron(A_REVERSE);
    text_at(UI_MENU_ROW, COLS - (int32_t)strlen(mark) - 1, mark);
    attroff(A_REVERSE);
}

// How the cells' marks are drawn, chosen once from the terminal's description.
// A stale cell (the last value of a pump that stopped answering, lines a busy reply did not
// write, every cell while the line is down): dim where the terminal can; else in blue where
// it has colours; else underlined, which no live cell ever is; else in standout.
// A cell a reply with a wrong check byte wrote (junk, not values): underlined and in red
// where the terminal has colours, so that it is never read as a value nor taken for a
// stale one; where underline is already the stale mark, bold standout.
struct MarkAttributes {
    chtype stale;
    chtype checkBad;
};

static const MarkAttributes &mark_attributes(void)
{
    static int chosen = 0;
    static MarkAttributes attributes = {A_NORMAL, A_NORMAL};
    if (chosen) return attributes;
    chosen = 1;
    enum { STALE_PAIR = 1, CHECK_BAD_PAIR = 2 };
    chtype offered = termattrs();
    int colours = has_colors() && start_color() == OK;
    // On the terminal's own background (or black where it cannot keep its own).
    short background = colours && use_default_colors() == OK ? -1 : COLOR_BLACK;
    if ((offered & A_DIM) != 0) {
        attributes.stale = A_DIM;
    } else if (colours) {
        init_pair(STALE_PAIR, COLOR_BLUE, background);
        attributes.stale = COLOR_PAIR(STALE_PAIR);
    } else if ((offered & A_UNDERLINE) != 0) {
        attributes.stale = A_UNDERLINE;
    } else {
        attributes.stale = A_STANDOUT;
    }
    if (attributes.stale != A_UNDERLINE && (offered & A_UNDERLINE) != 0) {
        attributes.checkBad = A_UNDERLINE;
        if (colours) {
            init_pair(CHECK_BAD_PAIR, COLOR_RED, background);
            attributes.checkBad |= COLOR_PAIR(CHECK_BAD_PAIR);
        }
    } else {
        attributes.checkBad = A_STANDOUT | A_BOLD;
    }
    return attributes;
}

// One cell at the terminal's cursor: "_" for the screen's cursor, else its byte's glyph,
// drawn with its mark (stale, or written by a reply whose check byte was wrong).
static void add_cell(int32_t r, int32_t c)
{
    if (r == screen.cursorRow && c == screen.cursorColumn) {
        addch('_');
        return;
    }
    int32_t placeholder;
    int32_t glyph = text_cell_glyph(screen.cells[r][c], termUi.everCleared, &placeholder);
    chtype attributes = placeholder ? A_REVERSE : A_NORMAL;
    if (screen.marks[r][c] == DISP_STALE) attributes |= mark_attributes().stale;
    if (screen.marks[r][c] == DISP_CHECK_BAD) attributes |= mark_attributes().checkBad;
    addch((chtype)glyph | attributes);
}

// The screen rows top to top + rows - 1, from the terminal's row UI_GRID_ROW down.
static void draw_grid(int32_t top, int32_t rows)
{
    for (int32_t r = top; r < top + rows && r < SCREEN_ROWS; r++) {
        move(UI_GRID_ROW + r - top, 0);
        for (int32_t c = 0; c < SCREEN_COLUMNS; c++) add_cell(r, c);
    }
}

// Cells first to last of screen row r, when the viewport shows it.
static void draw_cells(int32_t r, int32_t first, int32_t last, int32_t top, int32_t rows)
{
    if (r < top || r >= top + rows) return;
    move(UI_GRID_ROW + r - top, first);
    for (int32_t c = first; c <= last; c++) add_cell(r, c);
}

// The last row, in the style of htop and mc: each key plain, what it does in reverse; at
// the right end, while the viewport shows part of the screen, which rows are in view and
// whether more lie above (^) or below (v).
static void draw_key_bar(const ViewLayout &layout)
{
    // The Line page keeps the last row for its keys whatever the screen's layout.
    int32_t row = termUi.lineOpen ? LINES - 1 : layout.keyBarRow;
    if (row < 0) return;
    KeyBarState state = {layout.rows < SCREEN_ROWS, termUi.viewHeld, termUi.lineOpen, lview_paused()};
    int32_t scrolls = state.scrolls && !state.linePage;
    char mark[TEXT_SIZE] = "";
    if (scrolls) keys_bar_mark(termUi.viewTop, layout.rows, mark, sizeof mark);
    int32_t markLength = (int32_t)strlen(mark);
    const KeyBarItem *items[KB_MAX_ITEMS];
    // A blank between the keys and the mark, which ends a column short of the corner.
    int32_t count = keys_bar_items(state, COLS - (scrolls ? markLength + 2 : 0), items, KB_MAX_ITEMS);
    mvhline(row, 0, ' ', COLS);
    move(row, 0);
    for (int32_t i = 0; i < count; i++) {
        if (i > 0) addstr("  ");
        attron(A_BOLD);
        addstr(items[i]->key);
        attroff(A_BOLD);
        addch(' ');
        attron(A_REVERSE);
        addstr(items[i]->label);
        attroff(A_REVERSE);
    }
    if (scrolls) text_at(row, COLS - markLength - 1, mark);
}

// One open list: a box of its items, the selected one reversed, ">" for a submenu, "*"
// before each item that names a current setting.
// Returns the row of the selected item.
static int32_t draw_list(int32_t parent, int32_t selected, int32_t top, int32_t left, int32_t *width)
{
    int32_t items[MENU_MAX_ITEMS];
    int32_t count = menu_children(parent, items, MENU_MAX_ITEMS);
    int32_t inner = 0;
    for (int32_t i = 0; i < count; i++) {
        int32_t length = label_length(items[i]) + (menuEntries[items[i]].id == 0 ? 3 : 0);
        if (length > inner) inner = length;
    }
    *width = inner + 4;
    if (left + *width > COLS) left = COLS - *width;
    frame(top, left, count + 2, *width);
    int32_t selectedRow = top + 1;
    for (int32_t i = 0; i < count; i++) {
        int32_t row = top + 1 + i;
        attr_t attributes = items[i] == selected ? A_REVERSE : A_NORMAL;
        mvhline(row, left + 1, ' ' | attributes, *width - 2);
        label_at(row, left + 2, items[i], attributes);
        if (menuEntries[items[i]].id == 0) mvaddch(row, left + *width - 3, '>' | attributes);
        // The check mark of Windows' menus: the item names a current setting.
        if (menu_checked(items[i])) mvaddch(row, left + 1, '*' | attributes);
        if (items[i] == selected) selectedRow = row;
    }
    return selectedRow;
}

static void draw_open_menus(void)
{
    if (menuState.depth < 2) return;
    int32_t left = bar_column(menuState.selected[0]) - 1;
    int32_t width = 0;
    int32_t row = draw_list(menu_top_entry(menuState.selected[0]), menuState.selected[1], UI_GRID_ROW, left, &width);
    if (menuState.depth < 3) return;
    int32_t subWidth = 0;
    draw_list(menuState.selected[1], menuState.selected[2], row - 1, left + width - 1, &subWidth);
}

static void centred_box(int32_t height, int32_t width, int32_t *top, int32_t *left)
{
    int32_t rows = LINES < FULL_ROWS ? LINES : FULL_ROWS;
    int32_t columns = COLS < SCREEN_COLUMNS ? COLS : SCREEN_COLUMNS;
    *top = (rows - height) / 2;
    *left = (columns - width) / 2;
    if (*top < 0) *top = 0;
    if (*left < 0) *left = 0;
}

static void draw_about(void)
{
    int32_t top, left;
    centred_box(ABOUT_HEIGHT, ABOUT_WIDTH, &top, &left);
    frame(top, left, ABOUT_HEIGHT, ABOUT_WIDTH);
    text_at(top, left + 2, " About ");
    int32_t pictureRows = (int32_t)(sizeof aboutPicture / sizeof aboutPicture[0]);
    for (int32_t i = 0; i < pictureRows; i++) text_at(top + 1 + i, left + 2, aboutPicture[i]);
    char nameAndVersion[64];
    snprintf(nameAndVersion, sizeof nameAndVersion, "%s  %s", programName, programVersion);
    text_at(top + 1, left + 15, nameAndVersion);
    text_at(top + 2, left + 15, aboutDescription);
    text_at(top + 6, left + 2, aboutMaker);
    text_at(top + 7, left + 6, buildDate);
    text_at(top + 8, left + 4, aboutNote);
    text_at(top + ABOUT_HEIGHT - 1, left + ABOUT_WIDTH - 23, " Enter or Esc closes ");
}

// The text, and under it the detail when there is one. A detail of one line too long for the
// 80 columns loses its beginning, marked "...": its end says why (a path's last part and the
// reason). A detail of several lines ("\n" between them: a file and its problems) is a block
// of lines, each broken between words where it is too long, as many as the terminal holds.
static void draw_message_box(const char *caption, const char *text, const char *detail)
{
    enum { DETAIL_ROOM = UI_NEEDED_COLUMNS - 6, MAX_ROWS = 16 };
    char rows[MAX_ROWS][DETAIL_ROOM + 1];
    int32_t rowCount = 0, widest = (int32_t)strlen(text);
    const int32_t room = LINES - 8 < MAX_ROWS ? LINES - 8 : MAX_ROWS;
    if (strchr(detail, '\n') == nullptr) {
        int32_t length = (int32_t)strlen(detail);
        if (length > DETAIL_ROOM)
            snprintf(rows[rowCount++], DETAIL_ROOM + 1, "...%s", detail + length - (DETAIL_ROOM - 3));
        else if (length > 0)
            snprintf(rows[rowCount++], DETAIL_ROOM + 1, "%s", detail);
    } else {
        for (const char *at = detail; *at != 0 && rowCount < room;) {
            int32_t length = (int32_t)strcspn(at, "\n");
            int32_t take = length;
            if (take > DETAIL_ROOM) {
                take = DETAIL_ROOM;
                while (take > DETAIL_ROOM / 2 && at[take] != ' ') take--;
                if (at[take] != ' ') take = DETAIL_ROOM;
            }
            snprintf(rows[rowCount++], DETAIL_ROOM + 1, "%.*s", (int)take, at);
            at += take;
            while (*at == ' ') at++;
            if (*at == '\n') at++;
        }
    }
    int32_t blockWidth = 0;
    for (int32_t i = 0; i < rowCount; i++) {
        int32_t length = (int32_t)strlen(rows[i]);
        if (length > blockWidth) blockWidth = length;
    }
    if (blockWidth > widest) widest = blockWidth;
    int32_t width = widest + 8 < 30 ? 30 : widest + 8;
    if (width > UI_NEEDED_COLUMNS) width = UI_NEEDED_COLUMNS;
    int32_t height = 7 + rowCount;
    int32_t top, left;
    centred_box(height, width, &top, &left);
    frame(top, left, height, width);
    char titled[64];
    snprintf(titled, sizeof titled, " %s ", caption);
    text_at(top, left + 2, titled);
    text_at(top + 2, left + (width - (int32_t)strlen(text)) / 2, text);
    // One line centred as it always was; a block of lines aligned on its left.
    for (int32_t i = 0; i < rowCount; i++) {
        int32_t length = (int32_t)strlen(rows[i]);
        int32_t column = left + (width - (rowCount == 1 ? length : blockWidth)) / 2;
        mvaddnstr(top + 3 + i, column, rows[i], length);
    }
    attron(A_REVERSE);
    text_at(top + height - 3, left + (width - 6) / 2, "  OK  ");
    attroff(A_REVERSE);
}

// Serial Setup > FIND DEVICE...: what is being tried, a bar, and the list of what answered.
static void draw_find_box(void)
{
    enum { WIDTH = 64, HEIGHT = FIND_LIST_ROWS + 5, BAR = WIDTH - 14 };
    int32_t top, left;
    centred_box(HEIGHT, WIDTH, &top, &left);
    frame(top, left, HEIGHT, WIDTH);
    text_at(top, left + 2, " Find device ");
    char line[FIND_LINE_SIZE];
    find_box_status(line, sizeof line);
    text_at(top + 1, left + 2, line);
    const ScanState &s = scanState;
    int32_t filled = s.probesTotal > 0 ? s.probesDone * BAR / s.probesTotal : 0;
    if (s.phase == SCAN_DONE && s.end == SCAN_END_COMPLETE) filled = BAR;
    mvaddch(top + 2, left + 2, '[');
    for (int32_t i = 0; i < BAR; i++) mvaddch(top + 2, left + 3 + i, i < filled ? '#' : '.');
    snprintf(line, sizeof line, "] %3d/%d", (int)s.probesDone, (int)s.probesTotal);
    text_at(top + 2, left + 3 + BAR, line);
    mvhline(top + 3, left + 1, '-', WIDTH - 2);
    if (s.resultCount == 0) text_at(top + 4, left + 2, s.phase == SCAN_DONE ? "Nothing answered." : "Nothing yet.");
    for (int32_t i = 0; i < FIND_LIST_ROWS && findBox.listTop + i < s.resultCount; i++) {
        int32_t index = findBox.listTop + i;
        find_box_result(index, line, sizeof line);
        if (index == findBox.selected) attron(A_REVERSE);
        mvprintw(top + 4 + i, left + 2, "%-*.*s", WIDTH - 4, WIDTH - 4, line);
        attroff(A_REVERSE);
    }
    const char *keys =
        s.phase == SCAN_DONE ? " Up/Down choose, Enter uses, Esc closes " : " Up/Down choose, Enter uses, Esc stops ";
    text_at(top + HEIGHT - 1, left + WIDTH - 2 - (int32_t)strlen(keys), keys);
}

// Device > Send Request...: the fields, the frame, the reply and what became of it.
static void draw_send_box(void)
{
    static char lines[20][SEND_BOX_LINE_SIZE];
    int32_t count = send_box_lines(lines, 20);
    int32_t top, left;
    centred_box(count + 2, SEND_BOX_WIDTH, &top, &left);
    frame(top, left, count + 2, SEND_BOX_WIDTH);
    text_at(top, left + 2, " Send Request ");
    for (int32_t i = 0; i < count; i++) text_at(top + 1 + i, left + 2, lines[i]);
    const char *keys = sendBox.stage == SB_CONFIRM ? " Y sends, N or Esc does not " : " Enter, Esc closes ";
    text_at(top + count + 1, left + SEND_BOX_WIDTH - 2 - (int32_t)strlen(keys), keys);
}

// The F2 page: the statistics over the terminal below the status line, as the help page;
// the grid underneath is not touched and shows again when the page closes.
static void draw_stats(void)
{
    static char lines[64][STPG_LINE_SIZE];
    int32_t maxLines = LINES - 1 - 2;
    if (maxLines > 64) maxLines = 64;
    const char *path = nullptr;
    const char *reason = nullptr;
    int32_t state = xlog_state(&path, &reason);
    // As wide as the terminal lets it be: the page's lines, a blank and a border each side.
    const int32_t frameExtra = STATS_WIDTH - STPG_WIDTH;
    int32_t width = (COLS > SCREEN_COLUMNS ? COLS : SCREEN_COLUMNS) - frameExtra;
    int32_t count = stpg_lines(maxLines, width, lines, state, path, reason);
    int32_t widest = STPG_WIDTH;
    for (int32_t i = 0; i < count; i++)
        if ((int32_t)strlen(lines[i]) > widest) widest = (int32_t)strlen(lines[i]);
    int32_t frameWidth = widest + frameExtra;
    int32_t left = COLS > frameWidth ? (COLS - frameWidth) / 2 : 0;
    for (int32_t r = HELP_TOP; r < HELP_TOP + count + 2; r++) mvhline(r, 0, ' ', COLS);
    frame(HELP_TOP, left, count + 2, frameWidth);
    text_at(HELP_TOP, left + 2, " Statistics ");
    for (int32_t i = 0; i < count; i++) {
        if (state == XLOG_STOPPED && i == count - 1) attron(A_REVERSE);
        text_at(HELP_TOP + 1 + i, left + 2, lines[i]);
        attroff(A_REVERSE);
    }
    const char *closing = " Esc or F2 closes ";
    text_at(HELP_TOP + count + 1, left + frameWidth - 2 - (int32_t)strlen(closing), closing);
}

// The F4 page: each pump of the bank polled, or the selected pump's story, framed as the
// statistics page; its text is the field kit's (field/pumps_page.h).
static void draw_pumps(void)
{
    static char lines[64][PPAGE_LINE_SIZE];
    int32_t maxLines = LINES - 1 - 2;
    if (maxLines > 64) maxLines = 64;
    const int32_t frameExtra = STATS_WIDTH - STPG_WIDTH;
    int32_t width = (COLS > SCREEN_COLUMNS ? COLS : SCREEN_COLUMNS) - frameExtra;
    int32_t address, first;
    ppage_bank_of(pollContext.device, pollContext.bank, &address, &first);
    int32_t selected = termUi.pumpsPick;
    int32_t count = termUi.pumpsStory ? ppage_detail(address, first + selected, xlog_seconds(), maxLines, width, lines)
                                      : ppage_lines(address, first, selected, xlog_seconds(), maxLines, width, lines);
    int32_t widest = PPAGE_WIDTH;
    for (int32_t i = 0; i < count; i++)
        if ((int32_t)strlen(lines[i]) > widest) widest = (int32_t)strlen(lines[i]);
    int32_t frameWidth = widest + frameExtra;
    int32_t left = COLS > frameWidth ? (COLS - frameWidth) / 2 : 0;
    for (int32_t r = HELP_TOP; r < HELP_TOP + count + 2; r++) mvhline(r, 0, ' ', COLS);
    frame(HELP_TOP, left, count + 2, frameWidth);
    char title[40];
    snprintf(title, sizeof title, " Pumps at address %02d ", (int)address);
    text_at(HELP_TOP, left + 2, title);
    for (int32_t i = 0; i < count; i++) {
        if (!termUi.pumpsStory && i == selected + 1) attron(A_REVERSE);
        text_at(HELP_TOP + 1 + i, left + 2, lines[i]);
        attroff(A_REVERSE);
    }
    const char *closing = termUi.pumpsStory ? " Esc back, F4 closes " : " Enter its story, Esc or F4 closes ";
    text_at(HELP_TOP + count + 1, left + frameWidth - 2 - (int32_t)strlen(closing), closing);
}

// The F3 page: the Line view over the terminal from the menu bar row to the key bar, the
// selected entry in reverse; the grid underneath shows again when it closes.
static void draw_line_page(void)
{
    static char lines[UI_LINE_PAGE_MAX_ROWS][LVIEW_LINE_SIZE];
    int32_t rows = view_line_rows();
    int32_t selected = -1;
    int32_t count = lview_page(COLS, rows, lines, &selected);
    for (int32_t r = 0; r < rows; r++) {
        mvhline(UI_MENU_ROW + r, 0, ' ', COLS);
        if (r >= count) continue;
        if (r == selected || r == 0) attron(A_REVERSE);
        if (r == selected) mvhline(UI_MENU_ROW + r, 0, ' ', COLS);
        text_at(UI_MENU_ROW + r, 0, lines[r]);
        attroff(A_REVERSE);
    }
    termUi.lineDrawn = lview_total();
}

// The F1 page: every key, as --help lists them, over the terminal below the status line.
static void draw_help(void)
{
    int32_t rows = view_help_rows();
    int32_t count = keys_help_count();
    int32_t left = (COLS < SCREEN_COLUMNS ? COLS : SCREEN_COLUMNS) - HELP_WIDTH;
    left = left > 0 ? left / 2 : 0;
    // A page of its own: nothing of the screen shows beside it.
    for (int32_t r = HELP_TOP; r < HELP_TOP + rows + 2; r++) mvhline(r, 0, ' ', COLS);
    frame(HELP_TOP, left, rows + 2, HELP_WIDTH);
    text_at(HELP_TOP, left + 2, " Keys ");
    // A terminal made taller since the page was scrolled shows its end, not blank lines.
    if (termUi.helpTop > count - rows) termUi.helpTop = count - rows;
    char line[TEXT_SIZE];
    for (int32_t i = 0; i < rows; i++) {
        keys_help_line(termUi.helpTop + i, line, sizeof line);
        text_at(HELP_TOP + 1 + i, left + 2, line);
    }
    const char *closing = rows < count ? " PgUp/PgDn scroll, Esc or F1 closes " : " Esc or F1 closes ";
    text_at(HELP_TOP + rows + 1, left + HELP_WIDTH - 2 - (int32_t)strlen(closing), closing);
}

static void draw_too_small(void)
{
    char text[160];
    snprintf(text, sizeof text,
             "The Ventra tester needs a terminal of at least %d x %d (columns x rows); this one is %d x %d. "
             "Polling goes on; enlarge the terminal to see the screen.",
             UI_NEEDED_COLUMNS, UI_NEEDED_ROWS, COLS, LINES);
    // Broken between words, centred as a block.
    int32_t width = COLS > 0 ? COLS : 1;
    int32_t starts[16], lengths[16], lines = 0;
    const char *at = text;
    while (*at != 0 && lines < 16) {
        int32_t length = (int32_t)strlen(at);
        if (length > width) {
            length = width;
            while (length > 0 && at[length] != ' ') length--;
            if (length == 0) length = width;
        }
        starts[lines] = (int32_t)(at - text);
        lengths[lines++] = length;
        at += length;
        while (*at == ' ') at++;
    }
    int32_t row = LINES > lines ? (LINES - lines) / 2 : 0;
    for (int32_t i = 0; i < lines && row < LINES; i++, row++) mvaddnstr(row, 0, text + starts[i], lengths[i]);
}

// What the next draw_changes starts from: nothing marked, the view and cursor as drawn.
static void drawn(int32_t cursesDrew)
{
    memset(termUi.gridRows, 0, sizeof termUi.gridRows);
    termUi.gridDirty = 0;
    termUi.statusChanged = 0;
    termUi.drawnTop = termUi.viewTop;
    termUi.drawnCursorRow = screen.cursorRow;
    termUi.drawnCursorColumn = screen.cursorColumn;
    if (cursesDrew) refresh();
    if (direct.due) write_indicators();
    term_send_title();
    // The grid and its cursor are on the terminal: a later move names the cell it leaves.
    disp_shown();
}

void draw_changes(void)
{
    // Whatever lies over the grid, or a viewport that has moved, is draw_all's.
    int32_t covered = menuState.depth >= 2 || termUi.aboutCount > 0 || termUi.helpOpen || termUi.statsOpen ||
                      termUi.pumpsOpen || termUi.lineOpen || termUi.boxCount > 0 || findBox.open || sendBox.open;
    ViewLayout layout = view_place();
    if (layout.rows == 0 || covered || termUi.viewTop != termUi.drawnTop) {
        draw_all();
        return;
    }
    int32_t cursesDrew = 0;
    if (termUi.statusChanged) cursesDrew = update_status_line();
    const int32_t top = termUi.viewTop;
    for (int32_t r = 0; r < SCREEN_ROWS; r++)
        if (termUi.gridRows[r]) {
            draw_cells(r, termUi.gridFirst[r], termUi.gridLast[r], top, layout.rows);
            cursesDrew = 1;
        }
    // Drawn last, as it is usually the last change down the screen: curses's cursor then
    // ends where its output does, and the update needs no cursor movement at its end (each
    // costs curses tens of thousands of instructions to plan).
    if (termUi.drawnCursorRow != screen.cursorRow || termUi.drawnCursorColumn != screen.cursorColumn) {
        draw_cells(termUi.drawnCursorRow, termUi.drawnCursorColumn, termUi.drawnCursorColumn, top, layout.rows);
        draw_cells(screen.cursorRow, screen.cursorColumn, screen.cursorColumn, top, layout.rows);
        cursesDrew = 1;
    }
    drawn(cursesDrew);
}

void draw_all(void)
{
    erase();
    ViewLayout layout = view_place();
    if (layout.rows == 0) {
        draw_too_small();
    } else {
        draw_status_line();
        draw_menu_bar();
        draw_line_mark();
        draw_grid(termUi.viewTop, layout.rows);
        draw_key_bar(layout);
        draw_open_menus();
        if (termUi.aboutCount > 0) draw_about();
        if (termUi.statsOpen) draw_stats();
        if (termUi.pumpsOpen) draw_pumps();
        if (termUi.lineOpen) {
            draw_line_page();
            draw_key_bar(layout);
        }
        if (termUi.helpOpen) draw_help();
        if (findBox.open) draw_find_box();
        if (sendBox.open) draw_send_box();
        if (termUi.boxCount > 0)
            draw_message_box(termUi.boxCaption[termUi.boxCount - 1], termUi.boxText[termUi.boxCount - 1],
                             termUi.boxDetail[termUi.boxCount - 1]);
    }
    drawn(1);
}
