// The statistics page's text.
#include "field/stats_page.h"

#include <cstdio>
#include <cstring>

#include "field/exchange_log.h"
#include "trace/exchange_stats.h"

const char *stpgNoLogText = "No capture log (ventra-tester --log FILE keeps one).";

// A reply time to the millisecond, or "-" before the first reply.
static void time_text(const ExstatFigures &f, double ms, char *out, size_t size)
{
    if (f.timed > 0)
        snprintf(out, size, "%.0f", ms);
    else
        snprintf(out, size, "-");
}

static void figures_line(const char *name, const ExstatFigures &f, char *out)
{
    char mn[16], md[16], p95[16], mx[16];
    time_text(f, f.minMs, mn, sizeof mn);
    time_text(f, f.medianMs, md, sizeof md);
    time_text(f, f.p95Ms, p95, sizeof p95);
    time_text(f, f.maxMs, mx, sizeof mx);
    // Laid out in room to spare, then cut to the page: only counts beyond a billion could
    // reach the cut.
    char wide[160];
    snprintf(wide, sizeof wide, "%4s %8lld %9lld %9lld %9lld %6lld %5s %5s %5s %5s", name, (long long)f.requests,
             (long long)f.replies, (long long)f.timeouts, (long long)f.checkBad, (long long)f.echoes, mn, md, p95, mx);
    snprintf(out, STPG_LINE_SIZE, "%.*s", (int)STPG_WIDTH, wide);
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

int32_t stpg_lines(int32_t maxLines, char (*lines)[STPG_LINE_SIZE], int32_t logState, const char *logPath,
                   const char *logReason)
{
    int32_t n = 0;
    auto add = [&](const char *text) {
        if (n < maxLines) snprintf(lines[n++], STPG_LINE_SIZE, "%s", text);
    };
    add("Addr Requests   Replies Time-outs Bad check Echoes   Min   Med   P95   Max");
    add("                                                    -- reply time, ms --");
    // Address rows as far as the page has room; the fixed lines always show.
    int32_t addresses = 0, shown = 0;
    for (int32_t a = exstat_next_address(-1); a >= 0; a = exstat_next_address(a)) addresses++;
    int32_t room = maxLines - STPG_FIXED_LINES;
    ExstatFigures f;
    for (int32_t a = exstat_next_address(-1); a >= 0 && n < maxLines; a = exstat_next_address(a)) {
        if (shown == room - 1 && addresses > room) {
            char more[STPG_LINE_SIZE];
            snprintf(more, sizeof more, "  (%d more addresses: a taller terminal shows them)", addresses - shown);
            add(more);
            break;
        }
        char name[16];
        snprintf(name, sizeof name, "%02d", a);
        exstat_figures(a, &f);
        if (n < maxLines) figures_line(name, f, lines[n++]);
        shown++;
    }
    exstat_figures(EXSTAT_OVERALL, &f);
    if (n < maxLines) figures_line("All", f, lines[n++]);
    add("");
    add("Reply time: from the request's last byte written to the reply's check");
    add("byte read, seen at the poll cycle's 10 ms steps; kept in 1 ms bins up to");
    int32_t since = xlog_counted_since();
    add(since == XLOG_SINCE_LOG   ? "1023 ms, 16 ms bins above. Counted since the capture log started."
        : since == XLOG_SINCE_USE ? "1023 ms, 16 ms bins above. Counted since a found device was used."
                                  : "1023 ms, 16 ms bins above. Counted since the program started.");
    char log[STPG_LINE_SIZE];
    stpg_log_line(log, sizeof log, logState, logPath, logReason);
    add(log);
    return n;
}
