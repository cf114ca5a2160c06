// The key list and the key bar: tables, so that a new key is one more row.
#include "frontends/terminal/keys.h"

#include <cstdio>
#include <cstring>

#include "screen/screen.h"

namespace {

struct KeyHelp {
    const char *keys;  // "" continues the line above; does == nullptr makes a heading
    const char *does;
};

const KeyHelp keyHelp[] = {
    {"Menus", nullptr},
    {"F10", "opens the menu bar; closes it again"},
    {"Alt+letter", "opens the top menu of that underlined letter"},
    {"Left, Right", "the previous or next top menu"},
    {"Down, Enter", "opens the highlighted top menu"},
    {"Up, Down", "move inside a menu, wrapping"},
    {"Right, Enter", "opens a submenu (>)"},
    {"Enter", "chooses the highlighted item"},
    {"letter", "chooses the item of that underlined letter; where"},
    {"", "several share it, moves to the next of them"},
    {"Esc", "closes one level"},
    {"The screen, while the menu is closed", nullptr},
    {"PgUp, PgDn", "scroll by a page, when the terminal is too short"},
    {"Up, Down", "scroll by a row"},
    {"Home", "the top of the screen"},
    {"End", "follows the work again (so do 6 s without a key)"},
    {"Other keys", nullptr},
    {"F1", "this list of keys; Esc or F1 closes it"},
    {"F2", "statistics per address, live; Esc or F2 closes them"},
    {"Enter, Esc", "close a message box or the About box"},
    {"other characters", "go to the tester's keystroke buffer"},
    {"Ctrl-C", "leaves the program, like File > Exit"},
};

}  // namespace

// One entry a line, as it is drawn.
// clang-format off
const KeyBarItem keyBarItems[] = {
    {"F1", "Help", KB_ALWAYS},
    {"F2", "Statistics", KB_ALWAYS},
    {"F10", "Menu", KB_ALWAYS},
    {"PgUp/PgDn", "Scroll", KB_SCROLLS},
    {"End", "Follow", KB_HELD},
    {nullptr, nullptr, KB_ALWAYS},
};
// clang-format on

int32_t keys_help_count(void)
{
    return (int32_t)(sizeof keyHelp / sizeof keyHelp[0]);
}

void keys_help_line(int32_t line, char *out, int32_t size)
{
    if (size <= 0) return;
    out[0] = 0;
    if (line < 0 || line >= keys_help_count()) return;
    const KeyHelp &k = keyHelp[line];
    if (k.does == nullptr)
        snprintf(out, (size_t)size, "%s", k.keys);
    else
        snprintf(out, (size_t)size, "  %-17s %s", k.keys, k.does);
}

int32_t keys_bar_shown(const KeyBarItem &item, int32_t scrolls, int32_t held)
{
    if (item.when == KB_SCROLLS) return scrolls;
    if (item.when == KB_HELD) return scrolls && held;
    return 1;
}

void keys_bar_text(int32_t scrolls, int32_t held, char *out, int32_t size)
{
    if (size <= 0) return;
    out[0] = 0;
    for (const KeyBarItem *item = keyBarItems; item->key != nullptr; item++) {
        if (!keys_bar_shown(*item, scrolls, held)) continue;
        size_t used = strlen(out);
        snprintf(out + used, (size_t)size - used, "%s%s %s", used > 0 ? "  " : "", item->key, item->label);
    }
}

void keys_bar_mark(int32_t top, int32_t rows, char *out, int32_t size)
{
    if (size <= 0) return;
    int32_t last = top + rows;
    if (last > SCREEN_ROWS) last = SCREEN_ROWS;
    // Counted from 1, as an operator counts rows.
    snprintf(out, (size_t)size, "Rows %d-%d/%d %c%c", (int)(top + 1), (int)last, (int)SCREEN_ROWS, top > 0 ? '^' : ' ',
             last < SCREEN_ROWS ? 'v' : ' ');
}
