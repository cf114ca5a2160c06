// The statistics page's text, laid out from the statistics' columns.
#include "field/stats_page.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "field/exchange_log.h"
#include "platform/port_watch.h"
#include "trace/exchange_stats.h"
#include "trace/stats_columns.h"

enum { MAX_COLUMNS = 32, NAME_WIDTH = 4, MIN_WIDTH = 40 };

static const char looseName[] = "--";

const char *stpgNoLogText = "No capture log (ventra-tester --log FILE keeps one).";

// The figures of every address polled, and overall last, read once for a page; and the
// bytes discarded that are in no address's row (no request was out for them: the port
// starting, a scan beginning), so that All is the sum of the rows shown.
struct StpgFigures {
    int32_t count;
    int32_t address[EXSTAT_ADDRESSES];
    ExstatFigures figures[EXSTAT_ADDRESSES + 1];
    ExstatFigures loose;  // only its discarded bytes
};

// The columns shown and how wide each is.
struct StpgLayout {
    int32_t count;
    int32_t column[MAX_COLUMNS];
    int32_t width[MAX_COLUMNS];
    int32_t leftOut;  // columns the width could not hold
    char leftOutNames[STPG_LINE_SIZE];
};

static int32_t text_width(const ExcolColumn &c, const ExstatFigures &f, double now)
{
    char text[EXCOL_TEXT_SIZE];
    excol_text(c, f, 0, now, text, sizeof text);
    return (int32_t)strlen(text);
}

static void read_figures(StpgFigures *out)
{
    out->count = 0;
    for (int32_t a = exstat_next_address(-1); a >= 0 && out->count < EXSTAT_ADDRESSES; a = exstat_next_address(a)) {
        out->address[out->count] = a;
        exstat_figures(a, &out->figures[out->count++]);
    }
    exstat_figures(EXSTAT_OVERALL, &out->figures[out->count]);
    memset(&out->loose, 0, sizeof out->loose);
    int64_t inRows = 0;
    for (int32_t r = 0; r < out->count; r++) inRows += out->figures[r].discarded;
    const int64_t all = out->figures[out->count].discarded;
    if (all > inRows) out->loose.discarded = all - inRows;
}

// The one column the loose row fills.
static int is_discarded(const ExcolColumn &c)
{
    return c.format == EXCOL_COUNT && c.offset == offsetof(ExstatFigures, discarded);
}

// Every column as wide as its heading and its widest figure; then, while the row is wider
// than the page, the least wanted column goes.
static void lay_out(int32_t pageWidth, const StpgFigures &rows, double now, StpgLayout *out)
{
    memset(out, 0, sizeof *out);
    int32_t total = NAME_WIDTH;
    for (int32_t n = 0; n < excol_count() && out->count < MAX_COLUMNS; n++) {
        const ExcolColumn &c = excol_at(n);
        int32_t width = c.width;
        for (int32_t r = 0; r <= rows.count; r++)
            if (text_width(c, rows.figures[r], now) > width) width = text_width(c, rows.figures[r], now);
        if (is_discarded(c) && text_width(c, rows.loose, now) > width) width = text_width(c, rows.loose, now);
        out->column[out->count] = n;
        out->width[out->count++] = width;
        total += 1 + width;
    }
    while (total > pageWidth) {
        int32_t least = -1;
        for (int32_t i = 0; i < out->count; i++) {
            int32_t keep = excol_at(out->column[i]).keep;
            if (keep < EXCOL_KEEP_ALWAYS && (least < 0 || keep < excol_at(out->column[least]).keep)) least = i;
        }
        if (least < 0) break;
        size_t used = strlen(out->leftOutNames);
        snprintf(out->leftOutNames + used, sizeof out->leftOutNames - used, "%s%s", used ? ", " : "",
                 excol_at(out->column[least]).heading);
        total -= 1 + out->width[least];
        for (int32_t i = least; i + 1 < out->count; i++) {
            out->column[i] = out->column[i + 1];
            out->width[i] = out->width[i + 1];
        }
        out->count--;
        out->leftOut++;
    }
}

static void cut_blanks(char *line)
{
    size_t length = strlen(line);
    while (length > 0 && line[length - 1] == ' ') line[--length] = 0;
}

static void heading_lines(const StpgLayout &l, char *top, char *bottom)
{
    int32_t t = snprintf(top, STPG_LINE_SIZE, "%*s", (int)NAME_WIDTH, "");
    int32_t b = snprintf(bottom, STPG_LINE_SIZE, "%*s", (int)NAME_WIDTH, "Addr");
    for (int32_t i = 0; i < l.count; i++) {
        char upper[EXCOL_TEXT_SIZE], lower[EXCOL_TEXT_SIZE];
        excol_split(excol_at(l.column[i]), l.width[i], upper, lower, EXCOL_TEXT_SIZE);
        t += snprintf(top + t, (size_t)(STPG_LINE_SIZE - t), " %*s", (int)l.width[i], upper);
        b += snprintf(bottom + b, (size_t)(STPG_LINE_SIZE - b), " %*s", (int)l.width[i], lower);
    }
    cut_blanks(top);
}

// discardedOnly: the loose row, blank but for its discarded bytes.
static void figures_line(const StpgLayout &l, const char *name, const ExstatFigures &f, double now, int discardedOnly,
                         char *out)
{
    int32_t used = snprintf(out, STPG_LINE_SIZE, "%*s", (int)NAME_WIDTH, name);
    for (int32_t i = 0; i < l.count && used < STPG_LINE_SIZE; i++) {
        char text[EXCOL_TEXT_SIZE] = "";
        const ExcolColumn &c = excol_at(l.column[i]);
        if (!discardedOnly || is_discarded(c)) excol_text(c, f, 0, now, text, sizeof text);
        used += snprintf(out + used, (size_t)(STPG_LINE_SIZE - used), " %*s", (int)l.width[i], text);
    }
    if (discardedOnly) cut_blanks(out);
}

void stpg_log_line(char *out, int32_t size, int32_t logState, const char *logPath, const char *logReason)
{
    if (logState == XLOG_ON)
        snprintf(out, (size_t)size, "Log: %s", logPath);
    else if (logState == XLOG_STOPPED)
        snprintf(out, (size_t)size, "Log STOPPED (%s): %s", logReason, logPath);
    else
        snprintf(out, (size_t)size, "%s", stpgNoLogText);
}

int32_t stpg_lines(int32_t maxLines, int32_t width, char (*lines)[STPG_LINE_SIZE], int32_t logState,
                   const char *logPath, const char *logReason)
{
    if (width > STPG_MAX_WIDTH) width = STPG_MAX_WIDTH;
    if (width < MIN_WIDTH) width = MIN_WIDTH;
    int32_t n = 0;
    auto add = [&](const char *text) {
        if (n < maxLines) snprintf(lines[n++], STPG_LINE_SIZE, "%.*s", (int)width, text);
    };
    static StpgFigures rows;
    static StpgLayout layout;
    // The time since each latest good reply, on the clock the replies were timed by.
    const double now = (double)plat_watch_now_ns() / 1e9;
    read_figures(&rows);
    lay_out(width, rows, now, &layout);
    static char top[STPG_LINE_SIZE], bottom[STPG_LINE_SIZE], row[STPG_LINE_SIZE];
    heading_lines(layout, top, bottom);
    add(top);
    add(bottom);
    // Address rows as far as the page has room; the fixed lines, and the loose row and its
    // note, always show.
    const int loose = rows.loose.discarded > 0;
    int32_t room = maxLines - STPG_FIXED_LINES - (layout.leftOut ? 1 : 0) - (loose ? STPG_LOOSE_LINES : 0);
    for (int32_t r = 0; r < rows.count && n < maxLines; r++) {
        if (r == room - 1 && rows.count > room) {
            snprintf(row, sizeof row, "  (%d more addresses: a taller terminal shows them)", (int)(rows.count - r));
            add(row);
            break;
        }
        char name[16];
        snprintf(name, sizeof name, "%02d", (int)rows.address[r]);
        figures_line(layout, name, rows.figures[r], now, 0, row);
        add(row);
    }
    if (loose) {
        figures_line(layout, looseName, rows.loose, now, 1, row);
        add(row);
    }
    figures_line(layout, "All", rows.figures[rows.count], now, 0, row);
    add(row);
    add("");
    if (layout.leftOut) {
        char note[STPG_LINE_SIZE + 64];
        snprintf(note, sizeof note, "Too narrow for %s: a wider terminal shows them.", layout.leftOutNames);
        add(note);
    }
    add("Reply times, ms: from the request's last byte written to the reply's check");
    add("byte read, at 10 ms steps; 1 ms bins to 1023 ms, 16 above. Discarded: bytes.");
    if (loose) {
        snprintf(row, sizeof row, "%s: discarded with no request out (the port starting, a scan beginning).",
                 looseName);
        add(row);
    }
    add("Refused: the device cannot serve it. Last good: time since the latest reply");
    int32_t since = xlog_counted_since();
    add(since == XLOG_SINCE_LOG   ? "with a good check byte, not refused. Counted since the capture log started."
        : since == XLOG_SINCE_USE ? "with a good check byte, not refused. Counted since a found device was used."
                                  : "with a good check byte, not refused. Counted since the program started.");
    char log[STPG_LINE_SIZE];
    stpg_log_line(log, sizeof log, logState, logPath, logReason);
    add(log);
    return n;
}
