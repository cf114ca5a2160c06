// The key list and the key bar: tables, so that a new key is one more row.
#include "frontends/terminal/keys.h"

#include <cstdio>
#include <cstring>

#include "screen/screen.h"

namespace {

// Turns two constant tables into text: the list of keys, for a page or as tab-separated lines, and
// the key bar, fitted to a width. The bar is built in stages: items that do nothing in the given
// state are left out, then the lowest keep values go until the rest fits, then the text is joined.
// The state comes in as an argument and nothing is remembered between calls. Row order carries
// meaning in the key list, where headings and continued lines are known by their place.
struct KeyHelp {
    const char *keys;  // "" continues the line above; does == nullptr makes a heading
    const char *does;
};

// A continued row must stay directly below the row it completes, and a heading above its group,
// since the printed list takes both from the order of rows.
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
    {"F3", "the Line page: the line's events as they happen;"},
    {"", "Esc or F3 closes it"},
    {"F4", "the Pumps page: each pump of the bank polled, live;"},
    {"", "Esc or F4 closes it"},
    {"Enter, Esc", "close a message box or the About box"},
    {"The Line page (F3)", nullptr},
    {"Space", "pauses the page, or goes live again (polling goes on)"},
    {"Up, Down", "paused: the entry before or after (live: pause)"},
    {"PgUp, PgDn", "paused: a page before or after; Home, End the ends"},
    {"Enter", "the selected entry's whole frame; Enter or Esc back"},
    {"00-99", "two digits: that address alone (the line's own"},
    {"", "events stay)"},
    {"*, Backspace", "every address again"},
    {"The Pumps page (F4)", nullptr},
    {"Up, Down", "the pump before or after"},
    {"Enter", "the pump's states, sales and values; Esc back"},
    {"Device > Send Request...", nullptr},
    {"Tab, Up, Down", "the next or previous field: address, letter, payload"},
    {"Enter", "shows the frame; Enter again sends it (Y for a letter"},
    {"", "that changes the device); Esc closes the box"},
    {"other characters", "go to the tester's keystroke buffer"},
    {"Ctrl-C", "leaves the program, like File > Exit"},
};

}  // namespace

// One entry a line, as it is drawn.
// clang-format off
const KeyBarItem keyBarItems[] = {
    {"F1", "Help", KB_ALWAYS, KB_KEEP_ALWAYS},
    {"F2", "Statistics", KB_ALWAYS, 3},
    {"F3", "Line", KB_ALWAYS, 2},
    {"F10", "Menu", KB_ALWAYS, 8},
    {"F4", "Pumps", KB_ALWAYS, 1},
    {"PgUp/PgDn", "Scroll", KB_SCROLLS, 7},
    {"End", "Follow", KB_HELD, 6},
    {"Space", "Pause", KB_LINE_LIVE, 8},
    {"Space", "Go on", KB_LINE_PAUSED, 8},
    {"Up/Down", "Scroll", KB_LINE, 6},
    {"Enter", "Frame", KB_LINE, 5},
    {"00-99", "Address", KB_LINE, 4},
    {"*", "All", KB_LINE, 3},
    {"F3/Esc", "Close", KB_LINE, KB_KEEP_ALWAYS},
    {nullptr, nullptr, KB_ALWAYS, 0},
};
// clang-format on

int32_t keys_help_count(void)
{
    return (int32_t)(sizeof keyHelp / sizeof keyHelp[0]);
}

// A line outside the table gives an empty string; a size of 0 or less leaves out untouched.
void keys_help_line(int32_t line, char *out, int32_t size)
{
    if (size <= 0) return;
    out[0] = 0;
    if (line < 0 || line >= keys_help_count()) return;
    const KeyHelp &k = keyHelp[line];
    // A heading starts at the left edge. Other rows are indented by two and their keys padded to
    // 17, so the descriptions line up; a continued row's empty key becomes blanks and falls under
    // the text above it.
    if (k.does == nullptr)
        snprintf(out, (size_t)size, "%s", k.keys);
    else
        snprintf(out, (size_t)size, "  %-17s %s", k.keys, k.does);
}

void keys_print_list(FILE *out)
{
    fputs("group\tkeys\tdoes\n", out);
    // Stands for the group of rows above the first heading; the table starts with a heading, so it
    // is replaced at once.
    const char *group = "-";
    for (int32_t i = 0; i < keys_help_count(); i++) {
        const KeyHelp &k = keyHelp[i];
        if (k.does == nullptr) {
            group = k.keys;
            continue;
        }
        if (k.keys[0] == 0) continue;  // printed with the line it continues
        fprintf(out, "%s\t%s\t%s", group, k.keys, k.does);
        // Looks ahead for continued rows and stops at a heading or at a row with keys of its own.
        // The two rows for "letter" come out as one line, "...that underlined letter; where
        // several share it, moves to the next of them".
        for (int32_t next = i + 1; next < keys_help_count() && keyHelp[next].does && keyHelp[next].keys[0] == 0; next++)
            fprintf(out, " %s", keyHelp[next].does);
        fputc('\n', out);
    }
}

int32_t keys_bar_shown(const KeyBarItem &item, const KeyBarState &state)
{
    switch (item.when) {
    // Despite its name, KB_ALWAYS gives way to the Line page, which has its own set of items. Live
    // and paused exclude each other, so Space never shows twice.
    case KB_ALWAYS: return !state.linePage;
    case KB_SCROLLS: return !state.linePage && state.scrolls;
    case KB_HELD: return !state.linePage && state.scrolls && state.held;
    case KB_LINE: return state.linePage;
    case KB_LINE_LIVE: return state.linePage && !state.linePaused;
    case KB_LINE_PAUSED: return state.linePage && state.linePaused;
    default: return 0;
    }
}

// "KEY Label", two blanks between items.
static int32_t width_of(const KeyBarItem *const *items, int32_t count)
{
    // F1 Help and F3 Line take 7 + 2 + 7 = 16 columns.
    int32_t width = 0;
    for (int32_t i = 0; i < count; i++)
        width += (i > 0 ? 2 : 0) + (int32_t)(strlen(items[i]->key) + 1 + strlen(items[i]->label));
    return width;
}

int32_t keys_bar_items(const KeyBarState &state, int32_t width, const KeyBarItem **out, int32_t max)
{
    int32_t count = 0;
    for (const KeyBarItem *item = keyBarItems; item->key != nullptr && count < max; item++)
        if (keys_bar_shown(*item, state)) out[count++] = item;
    // On the unscrolled screen the five items take 51 columns. In a width of 40, F4 Pumps (keep 1)
    // goes first, leaving 41, then F3 Line (keep 2), leaving 32, which fits.
    while (width_of(out, count) > width) {
        int32_t lowest = -1;
        for (int32_t i = 0; i < count; i++)
            if (out[i]->keep < KB_KEEP_ALWAYS && (lowest < 0 || out[i]->keep < out[lowest]->keep)) lowest = i;
        // Only items that must stay are left, or none at all, so the result can still be wider
        // than asked; without this the loop would not end.
        if (lowest < 0) break;
        // Closing the gap, rather than moving the last item into it, keeps the table's order.
        for (int32_t i = lowest; i + 1 < count; i++) out[i] = out[i + 1];
        count--;
    }
    return count;
}

void keys_bar_text(const KeyBarState &state, int32_t width, char *out, int32_t size)
{
    if (size <= 0) return;
    out[0] = 0;
    const KeyBarItem *items[KB_MAX_ITEMS];
    int32_t count = keys_bar_items(state, width, items, KB_MAX_ITEMS);
    for (int32_t i = 0; i < count; i++) {
        // Measured afresh because snprintf returns the length it wanted, not what it wrote. The
        // text always ends inside the buffer, so at least one byte remains and a full buffer just
        // cuts the bar short.
        size_t used = strlen(out);
        snprintf(out + used, (size_t)size - used, "%s%s %s", used > 0 ? "  " : "", items[i]->key, items[i]->label);
    }
}

void keys_bar_mark(int32_t top, int32_t rows, char *out, int32_t size)
{
    if (size <= 0) return;
    // The row after the last one in view, counted from 0, is the last one counted from 1: top 5
    // with 10 rows reads 6-15. It is held to SCREEN_ROWS when the terminal is taller than what
    // remains.
    int32_t last = top + rows;
    if (last > SCREEN_ROWS) last = SCREEN_ROWS;
    // Counted from 1, as an operator counts rows.
    snprintf(out, (size_t)size, "Rows %d-%d/%d %c%c", (int)(top + 1), (int)last, (int)SCREEN_ROWS, top > 0 ? '^' : ' ',
             last < SCREEN_ROWS ? 'v' : ' ');
}
