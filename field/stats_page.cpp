// The statistics page's text.
#include "field/stats_page.h"

#include <cstdio>
#include <cstring>

#include "field/exchange_log.h"
#include "platform/port_watch.h"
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

// The time since the latest good reply, in at most five characters: "12s", "4m05" (minutes
// and seconds), "3h07" (hours and minutes), "12d"; "-" before the first.
static void age_text(const ExstatFigures &f, double nowSeconds, char *out, size_t size)
{
    if (f.lastGoodS < 0) {
        snprintf(out, size, "-");
        return;
    }
    long long age = (long long)(nowSeconds - f.lastGoodS);
    if (age < 0) age = 0;
    if (age < 60)
        snprintf(out, size, "%llds", age);
    else if (age < 3600)
        snprintf(out, size, "%lldm%02lld", age / 60, age % 60);
    else if (age < 86400)
        snprintf(out, size, "%lldh%02lld", age / 3600, age % 3600 / 60);
    else
        snprintf(out, size, "%lldd", age / 86400);
}

static void figures_line(const char *name, const ExstatFigures &f, double nowSeconds, char *out)
{
    char mn[24], md[24], p95[24], mx[24], age[32];
    time_text(f, f.minMs, mn, sizeof mn);
    time_text(f, f.medianMs, md, sizeof md);
    time_text(f, f.p95Ms, p95, sizeof p95);
    time_text(f, f.maxMs, mx, sizeof mx);
    age_text(f, nowSeconds, age, sizeof age);
    // Laid out in room to spare, then cut to the page: only counts beyond ten million could
    // reach the cut.
    char wide[192];
    snprintf(wide, sizeof wide, "%4s%9lld%8lld%7lld%8lld%6lld%7lld%5s%5s%5s%6s%6s", name, (long long)f.requests,
             (long long)f.replies, (long long)f.timeouts, (long long)f.refused, (long long)f.checkBad,
             (long long)f.echoes, mn, md, p95, mx, age);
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
    char heading[STPG_LINE_SIZE];
    // The columns' widths, each with the blanks before it, as figures_line lays the rows out.
    snprintf(heading, sizeof heading, "%4s%9s%8s%7s%8s%6s%7s%5s%5s%5s%6s%6s", "Addr", "Requests", "Replies", "Time-",
             "Refused", "Bad", "Echoes", "Min", "Med", "P95", "Max", "Last");
    add(heading);
    snprintf(heading, sizeof heading, "%4s%9s%8s%7s%8s%6s%7s%21s%6s", "", "", "", "outs", "", "check", "",
             "-- reply time, ms --", "good");
    add(heading);
    const double now = (double)plat_watch_now_ns() / 1e9;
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
        if (n < maxLines) figures_line(name, f, now, lines[n++]);
        shown++;
    }
    exstat_figures(EXSTAT_OVERALL, &f);
    if (n < maxLines) figures_line("All", f, now, lines[n++]);
    add("");
    add("Reply time: from the request's last byte written to the reply's check byte");
    add("read at the 10 ms steps; kept in 1 ms bins up to 1023 ms, 16 ms bins above.");
    add("Last good: time since the latest reply with a good check byte, not refused.");
    int32_t since = xlog_counted_since();
    add(since == XLOG_SINCE_LOG   ? "Refused: the device cannot serve it. Counted since the capture log started."
        : since == XLOG_SINCE_USE ? "Refused: the device cannot serve it. Counted since a found device was used."
                                  : "Refused: the device cannot serve it. Counted since the program started.");
    char log[STPG_LINE_SIZE];
    stpg_log_line(log, sizeof log, logState, logPath, logReason);
    add(log);
    return n;
}
