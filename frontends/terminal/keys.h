// KEYS: what every key does, told in one place: the F1 help page and --help print the same
// lines, and the key bar on the last row lists those of its keys that do something now.
//
//   keys_help_count  the number of lines of the key list
//   keys_help_line   one line of it, as the help page and --help show it
//   keys_bar_shown   whether a key bar item does something in the present state
//   keys_bar_text    the key bar as plain text (the drawing adds the attributes)
//   keys_bar_mark    which screen rows are in view, and marks for rows above and below
#pragma once

#include <cstdint>

struct KeyBarItem {
    const char *key;
    const char *label;
    int32_t when;  // KeyBarWhen
};

enum KeyBarWhen {
    KB_ALWAYS,
    KB_SCROLLS,  // the viewport shows only part of the screen
    KB_HELD,     // ... and the operator holds it where he scrolled to
};

// The key bar's items, left to right; the list ends with a null key.
extern const KeyBarItem keyBarItems[];

int32_t keys_help_count(void);
void keys_help_line(int32_t line, char *out, int32_t size);

int32_t keys_bar_shown(const KeyBarItem &item, int32_t scrolls, int32_t held);
void keys_bar_text(int32_t scrolls, int32_t held, char *out, int32_t size);
void keys_bar_mark(int32_t top, int32_t rows, char *out, int32_t size);
