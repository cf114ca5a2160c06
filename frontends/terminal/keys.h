// KEYS: what every key does, told in one place: the F1 help page and --help print the same
// lines, and the key bar on the last row lists those of its keys that do something now: on
// the screen, or on the Line page (F3) while it is up.
//
// The bar's rule when it is wider than the room it has (the terminal, less the rows mark):
// the item shown with the lowest keep goes first, then the next, until the rest fits; F1
// Help and the key that closes a page are never left out, since the F1 page lists them all.
//
//   keys_help_count  the number of lines of the key list
//   keys_help_line   one line of it, as the help page and --help show it
//   keys_print_list  the key list one entry a line (--list keys): a line of field names, then
//                    the group, the keys and what they do, tab-separated, continued lines joined
//   keys_bar_shown   whether a key bar item does something in the present state
//   keys_bar_items   the items the bar shows in a width, in order
//   keys_bar_text    the key bar as plain text (the drawing adds the attributes)
//   keys_bar_mark    which screen rows are in view, and marks for rows above and below
#pragma once

#include <cstdint>
#include <cstdio>

struct KeyBarItem {
    const char *key;
    const char *label;
    int32_t when;  // KeyBarWhen
    int32_t keep;  // the lowest goes first where the bar is too narrow; KB_KEEP_ALWAYS never goes
};

enum KeyBarWhen {
    KB_ALWAYS,       // on the screen
    KB_SCROLLS,      // the viewport shows only part of the screen
    KB_HELD,         // ... and the operator holds it where he scrolled to
    KB_LINE,         // on the Line page
    KB_LINE_LIVE,    // ... while it is live
    KB_LINE_PAUSED,  // ... while it is paused
};

enum { KB_KEEP_ALWAYS = 100, KB_MAX_ITEMS = 16 };

// What the bar depends on.
struct KeyBarState {
    int32_t scrolls;     // the viewport shows only part of the screen
    int32_t held;        // ... held where the operator scrolled to
    int32_t linePage;    // the Line page is up
    int32_t linePaused;  // ... paused
};

// The key bar's items, left to right; the list ends with a null key.
extern const KeyBarItem keyBarItems[];

int32_t keys_help_count(void);
void keys_help_line(int32_t line, char *out, int32_t size);
void keys_print_list(FILE *out);

int32_t keys_bar_shown(const KeyBarItem &item, const KeyBarState &state);
// The items to show in width columns, at most max, in the table's order; their count.
int32_t keys_bar_items(const KeyBarState &state, int32_t width, const KeyBarItem **out, int32_t max);
void keys_bar_text(const KeyBarState &state, int32_t width, char *out, int32_t size);
void keys_bar_mark(int32_t top, int32_t rows, char *out, int32_t size);
