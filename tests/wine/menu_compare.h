// The program's menu against the core's menu tree (menuEntries), item by item: texts,
// identifiers, popups, no item greyed or a separator, and a check mark on exactly the
// items given (none bare: the specified menu has none). Started bare the menu is the
// resource's, which lacks FIND DEVICE... and Send Request... (the field kit adds them at
// start-up); with the kit it has every item of the tree, and File's Capture Log...,
// Statistics, Line, Save Report... and their separator, and Device's Pumps besides. Used by wine-probe (the
// resource) and wine-menu-check (the live menu).
#pragma once

#include <windows.h>

#include <cstring>

#include "resources/resource.h"
#include "shell/shell.h"

typedef void (*MenuFail)(const char *format, ...);

struct MenuWalk {
    int entry;
    int bare;
    MenuFail fail;
    const int *checked;  // the command identifiers that carry the check mark
    int checkedCount;
};

static int menu_expects_check(const MenuWalk *w, UINT id)
{
    for (int i = 0; i < w->checkedCount; i++)
        if ((UINT)w->checked[i] == id) return 1;
    return 0;
}

static void menu_skip_entries(MenuWalk *w)
{
    while (w->bare && w->entry < menuEntryCount &&
           (menuEntries[w->entry].id == IDM_FIND_DEVICE || menuEntries[w->entry].id == IDM_SEND_REQUEST))
        w->entry++;
}

static int menu_kit_item(MenuWalk *w, HMENU menu, int position)
{
    if (w->bare) return 0;
    UINT id = GetMenuItemID(menu, position);
    if (id == IDM_CAPTURE_LOG || id == IDM_STATISTICS || id == IDM_LINE_VIEW || id == IDM_SAVE_REPORT ||
        id == IDM_PUMPS)
        return 1;
    // The separator under them.
    return position > 0 && GetMenuItemID(menu, position - 1) == IDM_SAVE_REPORT &&
           (GetMenuState(menu, (UINT)position, MF_BYPOSITION) & MF_SEPARATOR);
}

// Walks one menu level against menuEntries from the current entry on.
// NOLINTNEXTLINE(misc-no-recursion): a submenu is walked as its menu was, three levels at most
static void menu_walk(MenuWalk *w, HMENU menu, int depth)
{
    int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; position++) {
        if (menu_kit_item(w, menu, position)) continue;
        menu_skip_entries(w);
        if (w->entry >= menuEntryCount || menuEntries[w->entry].depth != depth) {
            w->fail("menu has an extra item at depth %d", depth);
            return;
        }
        const MenuEntry &expected = menuEntries[w->entry];
        char text[128] = "";
        GetMenuStringA(menu, (UINT)position, text, sizeof text, MF_BYPOSITION);
        if (strcmp(text, expected.text) != 0) w->fail("menu text \"%s\" where \"%s\" belongs", text, expected.text);
        HMENU sub = GetSubMenu(menu, position);
        UINT state = GetMenuState(menu, (UINT)position, MF_BYPOSITION);
        // For a popup the high byte holds its item count, not flags.
        if (sub != NULL) state &= 0xFF;
        if (state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) w->fail("menu item %s is greyed or a separator", text);
        int expectedCheck = sub == NULL && menu_expects_check(w, GetMenuItemID(menu, position));
        if (((state & MF_CHECKED) != 0) != (expectedCheck != 0))
            w->fail("menu item %s is %s", text, expectedCheck ? "not checked" : "checked");
        w->entry++;
        if (expected.id == 0) {
            if (sub == NULL)
                w->fail("menu item %s is not a popup", text);
            else
                menu_walk(w, sub, depth + 1);
        } else {
            UINT id = GetMenuItemID(menu, position);
            if (sub != NULL || (long)id != (long)expected.id)
                w->fail("menu item %s has identifier %u, not %d", text, id, (int)expected.id);
        }
    }
    // Items of the core's tree at this depth that the menu lacks.
    menu_skip_entries(w);
    if (w->entry < menuEntryCount && menuEntries[w->entry].depth == depth)
        w->fail("menu lacks item %s", menuEntries[w->entry].text);
}

static void menu_compare(HMENU menu, int bare, MenuFail fail, const int *checked, int checkedCount)
{
    MenuWalk walk = {0, bare, fail, checked, checkedCount};
    menu_walk(&walk, menu, 0);
    if (walk.entry != menuEntryCount) fail("menu ends after %d of %d entries", walk.entry, (int)menuEntryCount);
}
