// The status line fitted to the terminal, and the cell bytes made safe to draw.
#include "frontends/terminal/text.h"

#include <cstring>

// Removes one blank from the longest run of at least min blanks; 0 when there is none.
static int shorten_longest_run(char *text, int32_t min)
{
    // Starting at min - 1 lets a run of exactly min blanks qualify; the strict comparison below
    // keeps the leftmost of equally long runs.
    int32_t best = -1, bestLength = min - 1;
    int32_t length = (int32_t)strlen(text);
    for (int32_t i = 0; i < length;) {
        if (text[i] != ' ') {
            i++;
            continue;
        }
        int32_t run = 0;
        while (i + run < length && text[i + run] == ' ') run++;
        if (run > bestLength) {
            best = i;
            bestLength = run;
        }
        i += run;
    }
    if (best < 0) return 0;
    // The count length - best takes the terminating zero along.
    memmove(text + best, text + best + 1, (size_t)(length - best));
    return 1;
}

// The build-date group is the last parenthesised group before the activity indicators.
static void drop_date_group(char *text)
{
    char *indicators = strstr(text, "T:");
    if (indicators == nullptr) return;
    char *close = nullptr;
    for (char *c = indicators; c > text; c--) {
        if (c[-1] == ')') {
            close = c - 1;
            break;
        }
    }
    if (close == nullptr) return;
    char *open = close;
    while (open > text && *open != '(') open--;
    if (*open != '(') return;
    // The blanks after the group go with it, those before it stay: "A (x) T:" becomes "A T:".
    char *after = close + 1;
    while (*after == ' ') after++;
    memmove(open, after, strlen(after) + 1);
}

void text_fit_title(const char *title, int32_t width, char *out, int32_t size)
{
    if (size <= 0) return;
    strncpy(out, title, (size_t)size - 1);
    out[size - 1] = 0;
    if (width < 0) width = 0;
    // One blank goes per pass, so long runs shrink towards the shorter ones: at width 7, "a    b
    // c" (9 characters) loses two blanks from its run of four and ends as "a  b  c". Single blanks
    // are left, which ends the loop when the text still does not fit.
    while ((int32_t)strlen(out) > width && shorten_longest_run(out, 2)) {}
    if ((int32_t)strlen(out) > width) drop_date_group(out);
    if ((int32_t)strlen(out) > width && width < size) out[width] = 0;
}

int32_t text_cell_glyph(uint8_t cell, int32_t everCleared, int32_t *placeholder)
{
    *placeholder = 0;
    if (cell >= 0x20 && cell < 0x7F) return cell;
    if (cell == 0 && everCleared == 0) return ' ';
    *placeholder = 1;
    return TEXT_PLACEHOLDER;
}

int text_same_but_indicators(const char *a, const char *b)
{
    size_t i = 0;
    for (; a[i] != 0 && b[i] != 0; i++) {
        if (a[i] == b[i]) continue;
        // Only the one character after the colon may differ, as in "T:0" against "T:1"; i >= 2
        // keeps the look back inside both texts.
        int indicator = i >= 2 && a[i - 1] == ':' && b[i - 1] == ':' && a[i - 2] == b[i - 2] &&
                        (a[i - 2] == 'T' || a[i - 2] == 'R');
        if (!indicator) return 0;
    }
    // At least one text has ended here, so this is true only when both have: a longer text is a
    // difference.
    return a[i] == b[i];
}
