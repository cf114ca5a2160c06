// EXCOL: the columns of the exchange statistics, in one table: the statistics page (F2, and
// the Windows program's Statistics window), the capture log's summary lines, the field
// report's table and the tests all take their headings, keys, widths and figures from here.
//
// Principles of operation: a column is one entry: its heading (on the page, in the report,
// and the name tests read it by), its key in the summary lines (none for a figure the lines
// do not carry), its least width on the page, what it shows, how its value is written (a
// count; a reply time in whole milliseconds, "-" before the first reply; the time since a
// moment, read against the page's clock), where its figure
// lies in ExstatFigures, and how much the page wants it: where a page is narrower than every
// column together, the column with the lowest keep goes first, then the next, until the
// rest fit (the page says which it left out); a number wider than its column widens the
// column and is never cut. The row's name (the address, or "All") is not a column.
//
// A new column is a figure in ExstatFigures, counted in exchange_stats.cpp (from wherever
// the count is made: the exchange observer, the capture reader), and one entry in the table
// (stats_columns.cpp); the page, the window, the summary lines and the report follow.
//
//   excol_count  the number of columns
//   excol_at     column n, in the page's order
//   excol_find   the column whose heading or key is name, or -1
//   excol_text   a column's figure of a row as text: digits (in groups of three with grouped), or "-";
//                an age from the moment nowSeconds (on the clock the figure was taken by; -1: "-")
//   excol_take   a summary line's value of a column into a row's figures: 1 when it read a number
//   excol_split  a heading in two lines for a width, where it breaks (after "-", or at a blank)
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/exchange_stats.h"

enum ExcolFormat {
    EXCOL_COUNT,  // an int64_t of ExstatFigures
    EXCOL_MS,     // a double of ExstatFigures, a reply time: whole ms, "-" while timed is 0
    EXCOL_AGE,    // a double of ExstatFigures, a moment in seconds: the time from it to the row's reading
};

enum { EXCOL_KEEP_ALWAYS = 100, EXCOL_TEXT_SIZE = 32 };

struct ExcolColumn {
    const char *heading;  // "Time-outs"
    const char *key;      // "timeouts" in the summary lines; nullptr for none
    int32_t width;        // the page's least width: the widest line of the heading as the page splits it
    int32_t format;       // ExcolFormat
    size_t offset;        // of the figure in ExstatFigures
    int32_t keep;         // the lowest goes first where the page is too narrow
    const char *shows;    // what it shows, in a few words
};

int32_t excol_count(void);
const ExcolColumn &excol_at(int32_t n);
int32_t excol_find(const char *name);
void excol_text(const ExcolColumn &column, const ExstatFigures &figures, int32_t grouped, double nowSeconds, char *out,
                int32_t size);
int32_t excol_take(const ExcolColumn &column, const char *value, ExstatFigures *figures);
// The heading's two lines for width: top "" when it fits on one line.
void excol_split(const ExcolColumn &column, int32_t width, char *top, char *bottom, int32_t size);
