// MENU: the menu bar as a keyboard state machine over menuEntries, apart from curses.
//
// Principles of operation: the menu is closed, or its bar is active, or a chain of open
// menus hangs from the bar (a top menu's list, then a submenu's). menu_key takes one key
// and says what the front end must do: nothing, carry out a command, or hand a typed
// character to the keystroke buffer (as WM_CHAR does while the menu is closed). Keys
// follow the Windows menu: F10 or Alt with a top menu's mnemonic opens the bar, Left and
// Right move between top menus, Down or Enter opens one, Up and Down move inside a list
// (wrapping), Right or Enter opens a submenu, Enter chooses, Esc closes one level, and a
// mnemonic letter chooses its item when one item has it and moves to the next one when
// several do.
//
//   menu_reset          closed, nothing selected
//   menu_key            one key: the action that follows
//   menu_top_count      the number of top menus
//   menu_top_entry      the menuEntries index of top menu n
//   menu_children       the menuEntries indexes of a popup's items, in order
//   menu_mnemonic       the mnemonic letter of an entry (upper case), 0 when it has none
//   menu_label          an entry's text without its "&"
//   menu_checked        1 when an entry names a current setting (the check mark of a
//                       Windows menu: COM, baud, stop and data bits, parity, sequence
//                       numbers, device and function)
#pragma once

#include <cstdint>

enum MenuKeyKind {
    MK_CHAR,  // a typed character (code in MenuKey.character)
    MK_ALT,   // Alt with a character
    MK_F10,
    MK_LEFT,
    MK_RIGHT,
    MK_UP,
    MK_DOWN,
    MK_ENTER,
    MK_ESC,
    MK_OTHER,  // any other special key: nothing to type
    // Keys of the screen and the help page; the menu does nothing with them.
    MK_F1,
    MK_F2,
    MK_F3,
    MK_F4,
    MK_PAGE_UP,
    MK_PAGE_DOWN,
    MK_HOME,
    MK_END,
};

struct MenuKey {
    int32_t kind;
    int32_t character;
};

enum MenuActionKind { MA_NONE, MA_COMMAND, MA_TYPED };

struct MenuAction {
    int32_t kind;
    int32_t value;  // the command identifier, or the typed character
};

enum { MENU_MAX_DEPTH = 3, MENU_MAX_ITEMS = 16 };

struct MenuState {
    // 0 closed; 1 the bar is active; 2 a top menu's list is open; 3 a submenu is open too.
    int32_t depth;
    // selected[0]: the top menu (0..5); selected[1], selected[2]: the menuEntries index
    // of the selected item in the open list and in the open submenu.
    int32_t selected[MENU_MAX_DEPTH];
};

extern MenuState menuState;

void menu_reset(void);
MenuAction menu_key(MenuKey key);

int32_t menu_top_count(void);
int32_t menu_top_entry(int32_t top);
int32_t menu_children(int32_t entry, int32_t *out, int32_t size);
int32_t menu_mnemonic(int32_t entry);
void menu_label(int32_t entry, char *out, int32_t size);
int32_t menu_checked(int32_t entry);
