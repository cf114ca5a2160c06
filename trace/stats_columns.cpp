// The statistics' columns, one entry each.
#include "trace/stats_columns.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// In the page's order. keep: where 80 columns cannot hold them all, the lowest goes first:
// the reply times' spread before their bounds, echoes (harmless) before the noise, the
// noise before the failures and the time since a pump last answered well.
// clang-format off
static const ExcolColumn columns[] = {
    {"Requests", "requests", 8, EXCOL_COUNT, offsetof(ExstatFigures, requests), EXCOL_KEEP_ALWAYS,
     "requests sent (by the monitor: heard)"},
    {"Replies", "replies", 7, EXCOL_COUNT, offsetof(ExstatFigures, replies), EXCOL_KEEP_ALWAYS,
     "replies taken, refusals and bad check bytes included"},
    {"Time-outs", "timeouts", 5, EXCOL_COUNT, offsetof(ExstatFigures, timeouts), 10,
     "exchanges that ended without a reply"},
    {"Refused", "refused", 7, EXCOL_COUNT, offsetof(ExstatFigures, refused), 11,
     "replies that were refusals: the device cannot serve the request"},
    {"Bad check", "check-bad", 5, EXCOL_COUNT, offsetof(ExstatFigures, checkBad), 8,
     "replies whose check byte is wrong"},
    {"Echoes", "echoes", 6, EXCOL_COUNT, offsetof(ExstatFigures, echoes), 4,
     "requests a two-wire line handed back before the reply"},
    {"Discarded", "discarded", 9, EXCOL_COUNT, offsetof(ExstatFigures, discarded), 7,
     "bytes thrown away: noise, late replies, other addresses' replies, junk after a reply"},
    {"Min", "min-ms", 5, EXCOL_MS, offsetof(ExstatFigures, minMs), 3, "the shortest reply time"},
    {"Med", "median-ms", 5, EXCOL_MS, offsetof(ExstatFigures, medianMs), 5, "the median reply time"},
    {"P95", "p95-ms", 5, EXCOL_MS, offsetof(ExstatFigures, p95Ms), 2, "the 95th percentile of the reply times"},
    {"Max", "max-ms", 5, EXCOL_MS, offsetof(ExstatFigures, maxMs), 6, "the longest reply time"},
    {"Last good", nullptr, 4, EXCOL_AGE, offsetof(ExstatFigures, lastGoodS), 9,
     "time since the latest reply with a good check byte that was no refusal"},
};
// clang-format on

int32_t excol_count(void)
{
    return (int32_t)(sizeof columns / sizeof columns[0]);
}

const ExcolColumn &excol_at(int32_t n)
{
    return columns[n < 0 ? 0 : n >= excol_count() ? excol_count() - 1 : n];
}

int32_t excol_find(const char *name)
{
    for (int32_t n = 0; n < excol_count(); n++)
        if (strcmp(columns[n].heading, name) == 0 || (columns[n].key && strcmp(columns[n].key, name) == 0)) return n;
    return -1;
}

static int64_t count_of(const ExcolColumn &c, const ExstatFigures &f)
{
    int64_t value;
    memcpy(&value, (const char *)&f + c.offset, sizeof value);
    return value;
}

static double ms_of(const ExcolColumn &c, const ExstatFigures &f)
{
    double value;
    memcpy(&value, (const char *)&f + c.offset, sizeof value);
    return value;
}

// The time since the latest good reply in at most five characters: "12s", "4m05" (minutes and
// seconds), "3h07" (hours and minutes), "12d"; "-" before the first, or without a clock.
static void age_text(double since, double nowSeconds, char *out, int32_t size)
{
    if (since < 0 || nowSeconds < 0) {
        snprintf(out, (size_t)size, "-");
        return;
    }
    long long age = (long long)(nowSeconds - since);
    if (age < 0) age = 0;
    if (age < 60)
        snprintf(out, (size_t)size, "%llds", age);
    else if (age < 3600)
        snprintf(out, (size_t)size, "%lldm%02lld", age / 60, age % 60);
    else if (age < 86400)
        snprintf(out, (size_t)size, "%lldh%02lld", age / 3600, age % 3600 / 60);
    else
        snprintf(out, (size_t)size, "%lldd", age / 86400);
}

void excol_text(const ExcolColumn &c, const ExstatFigures &f, int32_t grouped, double nowSeconds, char *out,
                int32_t size)
{
    if (size <= 0) return;
    if (c.format == EXCOL_AGE) {
        age_text(ms_of(c, f), nowSeconds, out, size);
        return;
    }
    if (c.format == EXCOL_MS) {
        if (f.timed > 0)
            snprintf(out, (size_t)size, "%.0f", ms_of(c, f));
        else
            snprintf(out, (size_t)size, "-");
        return;
    }
    char digits[EXCOL_TEXT_SIZE];
    snprintf(digits, sizeof digits, "%lld", (long long)count_of(c, f));
    if (!grouped) {
        snprintf(out, (size_t)size, "%s", digits);
        return;
    }
    // Groups of three from the right, a comma between them ("-" kept in front).
    const char *at = digits[0] == '-' ? digits + 1 : digits;
    int32_t length = (int32_t)strlen(at), used = 0;
    if (at != digits && used + 1 < size) out[used++] = '-';
    for (int32_t i = 0; i < length && used + 2 < size; i++) {
        if (i > 0 && (length - i) % 3 == 0) out[used++] = ',';
        out[used++] = at[i];
    }
    out[used] = 0;
}

int32_t excol_take(const ExcolColumn &c, const char *value, ExstatFigures *f)
{
    if (value == nullptr || value[0] < '0' || value[0] > '9' || c.format == EXCOL_AGE) return 0;
    if (c.format == EXCOL_MS) {
        double ms = strtod(value, nullptr);
        memcpy((char *)f + c.offset, &ms, sizeof ms);
    } else {
        int64_t count = strtoll(value, nullptr, 10);
        memcpy((char *)f + c.offset, &count, sizeof count);
    }
    return 1;
}

void excol_split(const ExcolColumn &c, int32_t width, char *top, char *bottom, int32_t size)
{
    int32_t length = (int32_t)strlen(c.heading);
    top[0] = 0;
    snprintf(bottom, (size_t)size, "%s", c.heading);
    if (length <= width) return;
    // The last break whose two parts both fit: after a hyphen, or at a blank (dropped).
    for (int32_t at = length - 1; at > 0; at--) {
        int32_t hyphen = c.heading[at - 1] == '-';
        if (!hyphen && c.heading[at] != ' ') continue;
        int32_t topLength = at, rest = hyphen ? at : at + 1;
        if (topLength > width || length - rest > width) continue;
        snprintf(top, (size_t)size, "%.*s", (int)topLength, c.heading);
        snprintf(bottom, (size_t)size, "%s", c.heading + rest);
        return;
    }
}
