// The terminal program's keys and menu: any key sequence at any terminal size. The input
// is a terminal size (two 16-bit little-endian numbers, columns then rows) followed by keys:
// one byte each, its value modulo 10 the MenuKeyKind; a character or Alt key takes the next
// byte as its character. Each key goes through menu_key as the terminal loop hands it over;
// a chosen command is carried out by the core (on the recording platform), and the status
// line is rebuilt and fitted to the terminal's width whenever a command asked for it.
//
// What must hold after every key:
// - the menu state is one the bar can show: depth 0 to 3; the top menu exists; the open
//   list's selected item is a child of its top menu; at depth 3 that item is a submenu and
//   the submenu's selected item is its child;
// - a command comes only from an item that has it, and closes the menu; a typed character
//   only while the menu was closed, and it is the key's own (Enter '\r', Esc 0x1B); keys
//   that move in a menu do nothing while it is closed;
// - the fitted status line is no wider than the terminal, only printable ASCII, the whole
//   line when it fits, and otherwise made of the line's own characters in order.
// - the viewport (the screen's 30 rows placed in the terminal's): too small below 80 x 24,
//   else it fits between the menu bar and the key bar; its top stays inside the screen; while
//   it follows the work it shows the cursor's row and, when the cursor's cell fits, the whole
//   cell; while held by hand it stays where the scroll keys put it. Each key byte's high
//   nibble also moves the screen's cursor (a row) and picks a scroll key or End.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake_platform.h"
#include "frontends/terminal/menu_model.h"
#include "frontends/terminal/text.h"
#include "frontends/terminal/viewport.h"
#include "link/link.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/shell.h"

enum { MAX_KEYS = 4096 };

static void fail(const char *what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

static int is_child(int32_t parent, int32_t entry)
{
    int32_t items[MENU_MAX_ITEMS];
    int32_t count = menu_children(parent, items, MENU_MAX_ITEMS);
    for (int32_t i = 0; i < count; i++)
        if (items[i] == entry) return 1;
    return 0;
}

static void check_menu(void)
{
    const MenuState &m = menuState;
    if (m.depth < 0 || m.depth > 3) fail("depth");
    if (m.depth == 0) return;
    if (m.selected[0] < 0 || m.selected[0] >= menu_top_count()) fail("top menu");
    if (m.depth == 1) return;
    if (!is_child(menu_top_entry(m.selected[0]), m.selected[1])) fail("selected item not in its top menu");
    if (m.depth == 2) return;
    if (menuEntries[m.selected[1]].id != 0) fail("a submenu open under a command");
    if (!is_child(m.selected[1], m.selected[2])) fail("selected item not in its submenu");
}

static void check_action(const MenuKey &key, int32_t depthBefore, const MenuAction &action)
{
    switch (action.kind) {
    case MA_NONE: break;
    case MA_COMMAND: {
        if (action.value == 0) fail("command 0");
        int found = 0;
        for (int32_t i = 0; i < menuEntryCount; i++) found |= menuEntries[i].id == action.value;
        if (!found) fail("a command no item has");
        if (menuState.depth != 0) fail("menu left open after a command");
        break;
    }
    case MA_TYPED: {
        if (depthBefore != 0) fail("typed while the menu was open");
        int32_t expected = key.kind == MK_ENTER ? '\r' : key.kind == MK_ESC ? 0x1B : key.character;
        if ((key.kind != MK_CHAR && key.kind != MK_ENTER && key.kind != MK_ESC) || action.value != expected)
            fail("typed character is not the key's");
        break;
    }
    default: fail("action kind");
    }
    if (depthBefore == 0 && key.kind >= MK_LEFT && key.kind <= MK_DOWN && menuState.depth != 0)
        fail("a move key opened the menu");
}

static void check_fitted_title(int32_t width)
{
    char title[STATUS_LINE_SIZE];
    char fitted[STATUS_LINE_SIZE];
    status_line_build(title, sizeof title);
    text_fit_title(title, width, fitted, sizeof fitted);
    size_t length = strlen(fitted);
    if ((int32_t)length > (width < 0 ? 0 : width)) fail("status line wider than the terminal");
    if ((int32_t)strlen(title) <= width && strcmp(title, fitted) != 0) fail("a status line that fits was changed");
    const char *t = title;
    for (size_t i = 0; i < length; i++) {
        if (fitted[i] < 0x20 || fitted[i] > 0x7E) fail("status line byte not printable");
        t = strchr(t, fitted[i]);
        if (t == nullptr) fail("status line character not from the line, or out of order");
        t++;
    }
}

struct FuzzView {
    ViewLayout layout;
    int32_t top;
    int32_t held;
    int32_t heldTop;
};

static void check_layout(const ViewLayout &layout, int32_t columns, int32_t rows)
{
    if (columns < VIEW_MIN_COLUMNS || rows < VIEW_MIN_ROWS) {
        if (layout.rows != 0) fail("a viewport on a terminal below the minimum size");
        return;
    }
    if (layout.rows < 1 || layout.rows > SCREEN_ROWS) fail("viewport height outside 1..30");
    if (layout.rows < SCREEN_ROWS && layout.keyBarRow < 0) fail("a partial viewport without its key bar");
    if (VIEW_GRID_ROW + layout.rows > (layout.keyBarRow >= 0 ? layout.keyBarRow : rows))
        fail("the viewport runs into the key bar or off the terminal");
    if (layout.keyBarRow >= rows) fail("key bar below the terminal");
}

// One step of the viewport after a key: the cursor moved to cursorRow, then the scroll key
// (0-4 a view_scroll kind, 5 End, anything else none).
static void view_step(FuzzView &v, int32_t cursorRow, int32_t scroll)
{
    const int32_t rows = v.layout.rows;
    if (rows == 0) return;
    if (scroll <= VS_HOME) {
        v.heldTop = view_scroll(v.top, rows, scroll);
        v.held = 1;
    } else if (scroll == VS_HOME + 1) {
        v.held = 0;
    }
    int32_t first, last;
    view_cell_of(cursorRow, pollContext.function == FN_SALE_INFO, &first, &last);
    ViewInput in = {rows, v.top, first, last, cursorRow, v.held, v.heldTop};
    int32_t top = view_top(in);
    if (top < 0 || top + rows > SCREEN_ROWS) fail("viewport top outside the screen");
    if (v.held == 0) {
        if (cursorRow < top || cursorRow >= top + rows) fail("following viewport hides the cursor");
        if (first <= last && last - first + 1 <= rows && (first < top || last >= top + rows))
            fail("following viewport cuts a cell that fits");
    } else if (v.heldTop >= 0 && v.heldTop + rows <= SCREEN_ROWS && top != v.heldTop) {
        fail("held viewport moved");
    }
    v.top = top;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4) return 0;
    int32_t columns = (int16_t)(data[0] | data[1] << 8);
    int32_t rows = (int16_t)(data[2] | data[3] << 8);
    FuzzView view = {view_layout(columns, rows), 0, 0, 0};
    check_layout(view.layout, columns, rows);

    fake_reset();
    shell_init();
    irqc_init();
    com_init_table();
    disp_reset();
    menu_reset();
    check_fitted_title(columns);

    size_t at = 4;
    for (int keys = 0; at < size && keys < MAX_KEYS; keys++) {
        MenuKey key = {data[at++] % 10, 0};
        if (key.kind == MK_CHAR || key.kind == MK_ALT) {
            if (at >= size) break;
            key.character = data[at++];
        }
        int32_t depthBefore = menuState.depth;
        MenuAction action = menu_key(key);
        check_menu();
        check_action(key, depthBefore, action);
        if (action.kind == MA_COMMAND) cmd_execute(action.value);
        if (action.kind == MA_TYPED) kynp_put(action.value);
        if (pollContext.statusDirty == 1) {
            pollContext.statusDirty = 0;
            check_fitted_title(columns);
        }
        uint8_t high = data[at - 1] >> 4;
        view_step(view, (int32_t)(data[at - 1] % SCREEN_ROWS), high);
    }
    return 0;
}
