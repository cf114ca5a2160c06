// The menu bar's keyboard state machine (see menu_model.h).
#include "frontends/terminal/menu_model.h"

#include "field/settings.h"
#include "shell/shell.h"

MenuState menuState;

enum { TOP_LIMIT = 16 };

void menu_reset(void)
{
    menuState.depth = 0;
    for (int32_t i = 0; i < MENU_MAX_DEPTH; i++) menuState.selected[i] = 0;
}

int32_t menu_top_count(void)
{
    int32_t count = 0;
    for (int32_t i = 0; i < menuEntryCount; i++)
        if (menuEntries[i].depth == 0) count++;
    return count;
}

int32_t menu_top_entry(int32_t top)
{
    int32_t seen = 0;
    for (int32_t i = 0; i < menuEntryCount; i++) {
        if (menuEntries[i].depth != 0) continue;
        if (seen == top) return i;
        seen++;
    }
    return 0;
}

int32_t menu_children(int32_t entry, int32_t *out, int32_t size)
{
    int32_t count = 0;
    int32_t depth = menuEntries[entry].depth;
    for (int32_t i = entry + 1; i < menuEntryCount && menuEntries[i].depth > depth; i++)
        if (menuEntries[i].depth == depth + 1 && count < size) out[count++] = i;
    return count;
}

static int32_t upper(int32_t c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

int32_t menu_mnemonic(int32_t entry)
{
    for (const char *t = menuEntries[entry].text; t[0] != 0; t++)
        if (t[0] == '&' && t[1] != 0) return upper((uint8_t)t[1]);
    return 0;
}

void menu_label(int32_t entry, char *out, int32_t size)
{
    int32_t n = 0;
    for (const char *t = menuEntries[entry].text; *t != 0 && n < size - 1; t++)
        if (*t != '&') out[n++] = *t;
    out[n] = 0;
}

int32_t menu_checked(int32_t entry)
{
    return menuEntries[entry].id != 0 && sett_command_checked(menuEntries[entry].id);
}

static int is_popup(int32_t entry)
{
    return menuEntries[entry].id == 0;
}

// The popup whose list has the focus: the top menu's at depth 2, the submenu at depth 3.
static int32_t focused_parent(void)
{
    return menuState.depth == 3 ? menuState.selected[1] : menu_top_entry(menuState.selected[0]);
}

static int32_t first_child(int32_t entry)
{
    int32_t items[MENU_MAX_ITEMS];
    return menu_children(entry, items, MENU_MAX_ITEMS) > 0 ? items[0] : entry;
}

static void open_top(int32_t top)
{
    int32_t count = menu_top_count();
    // NOLINTNEXTLINE(clang-analyzer-core.DivideZero): the menu tree has top menus and no empty popup
    menuState.selected[0] = (top % count + count) % count;
    menuState.selected[1] = first_child(menu_top_entry(menuState.selected[0]));
    menuState.depth = 2;
}

static void open_submenu(void)
{
    menuState.selected[2] = first_child(menuState.selected[1]);
    menuState.depth = 3;
}

static MenuAction none(void)
{
    MenuAction action = {MA_NONE, 0};
    return action;
}

// Chooses an item of the focused list: a popup opens, a command closes the menu.
static MenuAction choose(int32_t entry)
{
    if (is_popup(entry)) {
        open_submenu();
        return none();
    }
    menu_reset();
    MenuAction action = {MA_COMMAND, menuEntries[entry].id};
    return action;
}

// The entries of the focused list, and where its selected entry stands among them (0
// when it is not there).
static int32_t focused_list(int32_t items[MENU_MAX_ITEMS], int32_t *at)
{
    int32_t count = menu_children(focused_parent(), items, MENU_MAX_ITEMS);
    *at = 0;
    for (int32_t i = 0; i < count; i++)
        if (items[i] == menuState.selected[menuState.depth - 1]) *at = i;
    return count;
}

// Moves the focused list's selection by step (+1 or -1), wrapping.
static void move_in_list(int32_t step)
{
    int32_t items[MENU_MAX_ITEMS];
    int32_t at;
    int32_t count = focused_list(items, &at);
    // NOLINTNEXTLINE(clang-analyzer-core.DivideZero): the menu tree has top menus and no empty popup
    menuState.selected[menuState.depth - 1] = items[((at + step) % count + count) % count];
}

// The bar's mnemonic rule: one top menu with the letter opens; several: the next one
// after the current gets the highlight. 0 when no top menu has it.
static int bar_mnemonic(int32_t letter, int32_t current)
{
    int32_t count = menu_top_count();
    int32_t matches = 0, next = -1;
    for (int32_t k = 1; k <= count; k++) {
        int32_t top = (current + k) % count;
        if (menu_mnemonic(menu_top_entry(top)) != letter) continue;
        matches++;
        if (next < 0) next = top;
    }
    if (matches == 0) return 0;
    if (matches == 1) {
        open_top(next);
    } else {
        menuState.depth = 1;
        menuState.selected[0] = next;
    }
    return 1;
}

static MenuAction list_mnemonic(int32_t letter)
{
    int32_t items[MENU_MAX_ITEMS];
    int32_t at;
    int32_t count = focused_list(items, &at);
    int32_t &selected = menuState.selected[menuState.depth - 1];
    int32_t matches = 0, next = -1;
    for (int32_t k = 1; k <= count; k++) {
        int32_t item = items[(at + k) % count];
        if (menu_mnemonic(item) != letter) continue;
        matches++;
        if (next < 0) next = item;
    }
    if (matches == 0) return none();
    if (matches > 1) {
        selected = next;
        return none();
    }
    selected = next;
    return choose(next);
}

static MenuAction typed(int32_t character)
{
    MenuAction action = {MA_TYPED, character};
    return action;
}

MenuAction menu_key(MenuKey key)
{
    MenuState &m = menuState;
    int32_t top = m.selected[0];

    switch (key.kind) {
    case MK_F10:
        if (m.depth == 0) {
            m.depth = 1;
            m.selected[0] = 0;
        } else {
            menu_reset();
        }
        return none();
    case MK_ALT:
        // -1 as the current top menu makes the search start at the first one.
        bar_mnemonic(upper(key.character), m.depth == 0 ? -1 : top);
        return none();
    case MK_CHAR:
        if (m.depth == 0) return typed(key.character);
        if (m.depth == 1) {
            bar_mnemonic(upper(key.character), top);
            return none();
        }
        return list_mnemonic(upper(key.character));
    case MK_ENTER:
        if (m.depth == 0) return typed('\r');
        if (m.depth == 1) {
            open_top(top);
            return none();
        }
        return choose(m.selected[m.depth - 1]);
    case MK_ESC:
        if (m.depth == 0) return typed(0x1B);
        if (m.depth == 1)
            menu_reset();
        else
            m.depth--;
        return none();
    case MK_LEFT:
        if (m.depth == 1)
            // NOLINTNEXTLINE(clang-analyzer-core.DivideZero): the menu tree has top menus and no empty popup
            m.selected[0] = (top + menu_top_count() - 1) % menu_top_count();
        else if (m.depth == 2)
            open_top(top - 1);
        else if (m.depth == 3)
            m.depth = 2;
        return none();
    case MK_RIGHT:
        if (m.depth == 1)
            // NOLINTNEXTLINE(clang-analyzer-core.DivideZero): the menu tree has top menus and no empty popup
            m.selected[0] = (top + 1) % menu_top_count();
        else if (m.depth == 2 && is_popup(m.selected[1]))
            open_submenu();
        else if (m.depth >= 2)
            open_top(top + 1);
        return none();
    case MK_UP:
    case MK_DOWN:
        if (m.depth == 1)
            open_top(top);
        else if (m.depth >= 2)
            move_in_list(key.kind == MK_DOWN ? 1 : -1);
        return none();
    default: return none();
    }
}
