// The viewport and the help page at work: their keys, the return to following, and the
// rows draw_all shows. The rule itself is viewport.cpp's.
#include <ctime>

#include "field/line_view.h"
#include "field/pumps_page.h"
#include "frontends/terminal/keys.h"
#include "frontends/terminal/ui.h"
#include "poll/poll.h"
#include "screen/screen.h"

#include <curses.h>

static int64_t now_ms(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Lines of the help page in view: the terminal below the status line, less the frame.
int32_t view_help_rows(void)
{
    int32_t rows = LINES - 1 - 2;
    int32_t count = keys_help_count();
    if (rows > count) rows = count;
    return rows < 1 ? 1 : rows;
}

int32_t view_line_rows(void)
{
    int32_t rows = LINES - 1 - UI_MENU_ROW;
    if (rows > UI_LINE_PAGE_MAX_ROWS) rows = UI_LINE_PAGE_MAX_ROWS;
    return rows < 1 ? 1 : rows;
}

static int32_t scroll_of(int32_t kind)
{
    switch (kind) {
    case MK_UP: return VS_LINE_UP;
    case MK_DOWN: return VS_LINE_DOWN;
    case MK_PAGE_UP: return VS_PAGE_UP;
    case MK_PAGE_DOWN: return VS_PAGE_DOWN;
    case MK_HOME: return VS_HOME;
    default: return -1;
    }
}

// While the help page is up it takes every key: Esc and F1 close it, the scroll keys move
// it when the terminal is too short for all of its lines.
static void help_key(const MenuKey &key)
{
    if (key.kind == MK_ESC || key.kind == MK_F1) {
        termUi.helpOpen = 0;
        termUi.screenDirty = 1;
        return;
    }
    int32_t rows = view_help_rows();
    int32_t maxTop = keys_help_count() - rows;
    int32_t top = termUi.helpTop;
    int32_t scroll = scroll_of(key.kind);
    if (key.kind == MK_END) top = maxTop;
    if (scroll == VS_LINE_UP || scroll == VS_LINE_DOWN) top += scroll == VS_LINE_UP ? -1 : 1;
    if (scroll == VS_PAGE_UP || scroll == VS_PAGE_DOWN) top += (scroll == VS_PAGE_UP ? -1 : 1) * (rows - 1);
    if (scroll == VS_HOME) top = 0;
    if (top > maxTop) top = maxTop;
    if (top < 0) top = 0;
    if (top != termUi.helpTop) termUi.screenDirty = 1;
    termUi.helpTop = top;
}

// The Line page's keys in the Line view's terms: -1 for none.
static int32_t line_key_of(const MenuKey &key, int32_t *digit)
{
    *digit = 0;
    switch (key.kind) {
    case MK_UP: return LVK_UP;
    case MK_DOWN: return LVK_DOWN;
    case MK_PAGE_UP: return LVK_PAGE_UP;
    case MK_PAGE_DOWN: return LVK_PAGE_DOWN;
    case MK_HOME: return LVK_HOME;
    case MK_END: return LVK_END;
    case MK_ENTER: return LVK_ENTER;
    case MK_ESC: return LVK_ESC;
    case MK_CHAR: break;
    default: return -1;
    }
    int32_t c = key.character;
    if (c == ' ') return LVK_PAUSE;
    if (c >= '0' && c <= '9') {
        *digit = c - '0';
        return LVK_DIGIT;
    }
    if (c == '*' || c == 8 || c == 127) return LVK_ALL;
    return -1;
}

// While the Line page is up it takes every key; F3 and Esc (once no whole frame is shown) close it.
static void line_key(const MenuKey &key)
{
    int32_t digit = 0;
    int32_t which = key.kind == MK_F3 ? -1 : line_key_of(key, &digit);
    int32_t result = which < 0 ? LVIEW_SAME : lview_key(which, digit, view_line_rows());
    if (key.kind == MK_F3 || result == LVIEW_CLOSE) {
        termUi.lineOpen = 0;
        termUi.screenDirty = 1;
        return;
    }
    if (result == LVIEW_CHANGED) termUi.screenDirty = 1;
}

// While the Pumps page is up it takes every key: Up and Down choose a pump of the bank, Enter
// shows its story and Esc goes back from there; Esc or F4 closes the page.
static void pumps_key(const MenuKey &key)
{
    termUi.screenDirty = 1;
    if (key.kind == MK_F4 || (key.kind == MK_ESC && !termUi.pumpsStory)) {
        termUi.pumpsOpen = 0;
    } else if (key.kind == MK_ESC || key.kind == MK_ENTER) {
        termUi.pumpsStory = !termUi.pumpsStory;
    } else if (!termUi.pumpsStory && (key.kind == MK_UP || key.kind == MK_DOWN)) {
        int32_t moved = termUi.pumpsPick + (key.kind == MK_UP ? PPAGE_PUMPS - 1 : 1);
        termUi.pumpsPick = moved % PPAGE_PUMPS;
    }
}

int view_key(const MenuKey &key)
{
    termUi.lastKeyMs = now_ms();
    if (termUi.helpOpen) {
        help_key(key);
        return 1;
    }
    if (termUi.lineOpen) {
        line_key(key);
        return 1;
    }
    if (key.kind == MK_F3) {
        termUi.lineOpen = 1;
        termUi.statsOpen = 0;
        termUi.pumpsOpen = 0;
        termUi.screenDirty = 1;
        return 1;
    }
    if (termUi.pumpsOpen) {
        pumps_key(key);
        return 1;
    }
    if (key.kind == MK_F4) {
        termUi.pumpsOpen = 1;
        termUi.pumpsStory = 0;
        termUi.statsOpen = 0;
        termUi.screenDirty = 1;
        return 1;
    }
    // The statistics page takes every key while it is up; Esc and F2 close it.
    if (termUi.statsOpen) {
        if (key.kind == MK_ESC || key.kind == MK_F2) {
            termUi.statsOpen = 0;
            termUi.screenDirty = 1;
        }
        return 1;
    }
    if (key.kind == MK_F2) {
        termUi.statsOpen = 1;
        termUi.screenDirty = 1;
        return 1;
    }
    if (key.kind == MK_F1) {
        termUi.helpOpen = 1;
        termUi.helpTop = 0;
        termUi.screenDirty = 1;
        return 1;
    }
    // With a menu open the arrows are the menu's; with the whole screen in view there is
    // nothing to scroll.
    if (menuState.depth != 0) return 0;
    ViewLayout layout = view_place();
    if (layout.rows >= SCREEN_ROWS) return 0;
    if (key.kind == MK_END) {
        termUi.viewHeld = 0;
        termUi.screenDirty = 1;
        return 1;
    }
    int32_t scroll = scroll_of(key.kind);
    if (scroll < 0) return 0;
    termUi.viewTop = view_scroll(termUi.viewTop, layout.rows, scroll);
    termUi.viewHeld = 1;
    termUi.screenDirty = 1;
    return 1;
}

void view_idle(void)
{
    if (termUi.viewHeld && now_ms() - termUi.lastKeyMs >= VIEW_RESUME_MS) {
        termUi.viewHeld = 0;
        termUi.screenDirty = 1;
    }
}

ViewLayout view_place(void)
{
    ViewLayout layout = view_layout(COLS, LINES);
    ViewInput in;
    in.rows = layout.rows;
    in.previousTop = termUi.viewTop;
    view_cell_of(screen.cursorRow, pollContext.function == FN_SALE_INFO, &in.cellFirst, &in.cellLast);
    in.cursorRow = screen.cursorRow;
    in.held = termUi.viewHeld;
    in.heldTop = termUi.viewTop;
    if (layout.rows > 0) termUi.viewTop = view_top(in);
    return layout;
}
