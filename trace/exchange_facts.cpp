// Facts of a capture's exchanges and lines, for the report and the CSV export.
#include "trace/exchange_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

// Answers small questions about captured exchanges and orders captures in time for an export. One
// group works on message bytes: the wording for a command letter, the pump a request names, and
// whether a reply is a refusal or passes its check. Another turns a start note's time stamp plus
// elapsed seconds into a wall clock, using calendar arithmetic that sorting captures by first
// start also relies on. The rest deals with paths and with notes on what a capture lacked. Callers
// get plain values back, and nothing is kept between calls except a scratch line buffer.
const char *xfact_function_name(uint8_t letter)
{
    switch (letter) {
    case 'V': return "Current Volume";
    case 'T': return "Stored Totals";
    case 'S': return "Sale Info";
    case 'Z': return "Price status";
    case 'P': return "Price";
    case 'L': return "Load Total";
    case 'R': return "Reset Totals";
    case 'M': return "Meter Totals";
    case 'F': return "Flow Rate Values";
    case 'Y': return "Status";
    case 'O': return "dispenser type";
    default: return "";
    }
}

static int32_t digit(uint8_t c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Returns the pump number as sent, counted from 0 (the CSV adds 1), or -1 when the letter carries
// none, the request is too short or either character is not a digit. A 'P' without a sequence
// character has its digits at indexes 4 and 5; a 'V' with one has them at 6 and 7.
int32_t xfact_pump(const uint8_t *request, int32_t length, uint8_t letter, int32_t sequence)
{
    int32_t at = 4 + (sequence >= 0 ? 1 : 0);
    switch (letter) {
    case 'V':
    case 'T':
    case 'M':
    case 'F':
    case 'Y': at++; break;  // behind a blank
    case 'S':
    case 'P':
    case 'L': break;
    default: return -1;
    }
    if (at + 1 >= length) return -1;
    int32_t tens = digit(request[at]), ones = digit(request[at + 1]);
    return tens < 0 || ones < 0 ? -1 : tens * 10 + ones;
}

// Decides from the reply's bytes, not from the exchange's refused mark. The '?' must stand right
// behind ':' and the two address characters, at index 3, or at 4 when the request had a sequence
// character.
int32_t xfact_refusal(const CaprExchange *e)
{
    if (!e->answered || e->reply.size() < 4 || e->reply[0] != ':') return 0;
    size_t mark = 3 + (e->sequence >= 0 ? 1 : 0);
    return mark < e->reply.size() && e->reply[mark] == '?';
}

int32_t xfact_check(const CaprExchange *e)
{
    // The verdict in the capture wins; the sum is worked out only when the line gave none.
    if (e->replyCheck >= 0) return e->replyCheck;
    const std::vector<uint8_t> &r = e->reply;
    uint32_t sum = 0;
    for (size_t i = 0; i < r.size(); i++) {
        sum += r[i];
        if (r[i] != 0x04) continue;
        if (i + 1 >= r.size()) return 0;
        // The check byte brings the 7-bit sum, 0x04 included, to zero. For 3A 30 31 04 the sum is
        // 9F, so 61 must follow.
        return (uint8_t)((0u - sum) & 0x7F) == r[i + 1];
    }
    // Without an 0x04, as in an empty reply, there is nothing to check against and the reply
    // counts as bad.
    return 0;
}

// Copies the value of the first key= that starts the text or follows a blank, so a longer name
// merely ending in the key does not match. A value too long for out is cut to size - 1 characters,
// and an empty one still returns 1. size must be at least 1.
int32_t xfact_field(const char *text, int32_t length, const char *key, char *out, int32_t size)
{
    int32_t keyLength = (int32_t)strlen(key);
    for (int32_t i = 0; i + keyLength < length; i++) {
        if ((i > 0 && text[i - 1] != ' ') || memcmp(text + i, key, (size_t)keyLength) != 0 ||
            text[i + keyLength] != '=')
            continue;
        int32_t start = i + keyLength + 1, end = start;
        while (end < length && text[end] != ' ') end++;
        int32_t n = end - start < size - 1 ? end - start : size - 1;
        memcpy(out, text + start, (size_t)n);
        out[n] = 0;
        return 1;
    }
    return 0;
}

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian calendar).
static int64_t days_from_civil(int64_t y, int64_t m, int64_t d)
{
    // Years run from March, so January and February belong to the year before and a leap day comes
    // last. 2000-03-01 gives era 5 with day 0, hence 5 * 146097 - 719468 = 11017.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static void civil_from_days(int64_t z, int64_t *y, int64_t *m, int64_t *d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Counts months from March as 0; 10 and 11 are January and February, which is why the year
    // goes up by one again below.
    int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2);
}

// Does no length check of its own, so callers test the stamp's length first. out is left alone on
// failure.
static int32_t number_at(const char *s, int32_t digits, int64_t *out)
{
    int64_t v = 0;
    for (int32_t i = 0; i < digits; i++) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return 1;
}

// The result stays in the stamp's own local time: whatever follows the seconds, such as an offset,
// is ignored.
int32_t xfact_clock(const char *stamp, double seconds, int32_t withMillis, char *out, int32_t size)
{
    int64_t y, mo, d, h, mi, s;
    if (strlen(stamp) < 19 || !number_at(stamp, 4, &y) || stamp[4] != '-' || !number_at(stamp + 5, 2, &mo) ||
        stamp[7] != '-' || !number_at(stamp + 8, 2, &d) || stamp[10] != 'T' || !number_at(stamp + 11, 2, &h) ||
        stamp[13] != ':' || !number_at(stamp + 14, 2, &mi) || stamp[16] != ':' || !number_at(stamp + 17, 2, &s))
        return 0;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return 0;
    // Written as a negation so that NaN is turned away too.
    if (!(seconds >= 0) || seconds > 1e12) return 0;  // no wall clock for a time no run lasts
    // Rounding once, before splitting, lets carries run through: 23:59:59 plus 1.5 seconds becomes
    // 00:00:00.500 on the next day.
    int64_t millis = llround(seconds * 1000);
    int64_t total = (days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) * 1000 + millis;
    int64_t day = total / 86400000, inDay = total % 86400000;
    civil_from_days(day, &y, &mo, &d);
    int n = snprintf(out, (size_t)size, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", (long long)y, (long long)mo,
                     (long long)d, (long long)(inDay / 3600000), (long long)(inDay / 60000 % 60),
                     (long long)(inDay / 1000 % 60));
    if (withMillis && n > 0 && n < size) snprintf(out + n, (size_t)(size - n), ".%03lld", (long long)(inDay % 1000));
    return 1;
}

int32_t xfact_same_file(const char *a, const char *b)
{
    if (strcmp(a, b) == 0) return 1;
    struct stat sa, sb;
    // An output that does not exist yet fails here and so counts as a different file.
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
    // Windows's C runtime gives no inode: there only the same spelling counts.
    return sa.st_ino != 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string xfact_output(const char *capture, const char *output, const char *ending)
{
    if (output) return output;
    std::string path = capture;
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    // Only a dot inside the file name starts an ending: logs/run.log loses .log, while a.b/run and
    // logs/.trace stay whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.erase(dot);
    return path + ending;
}

std::string xfact_lacks(const char *path, const CaprCapture *capture)
{
    std::string notes;
    char text[160];
    if (capture->cutLast) {
        snprintf(text, sizeof text, "%s: line %d is cut short (the capture ends inside it): skipped\n", path,
                 (int)capture->cutLast);
        notes += text;
    }
    // The cut last line has its own note above, so it is taken off here to avoid reporting it
    // twice.
    int32_t otherSkipped = capture->skipped - (capture->cutLast ? 1 : 0);
    if (otherSkipped > 0) {
        snprintf(text, sizeof text, "%s: %d lines are not trace lines (the first is line %d): skipped\n", path,
                 (int)otherSkipped, (int)capture->firstSkipped);
        notes += text;
    }
    return notes;
}

// The moment of a "YYYY-MM-DDTHH:MM:SS+HH:MM" stamp, in seconds since 1970 (UTC); 0 when it is none.
static int32_t stamp_seconds(const char *stamp, int64_t *out)
{
    int64_t y, mo, d, h, mi, s, oh, om;
    if (strlen(stamp) < 25 || !number_at(stamp, 4, &y) || !number_at(stamp + 5, 2, &mo) ||
        !number_at(stamp + 8, 2, &d) || !number_at(stamp + 11, 2, &h) || !number_at(stamp + 14, 2, &mi) ||
        !number_at(stamp + 17, 2, &s) || (stamp[19] != '+' && stamp[19] != '-') || !number_at(stamp + 20, 2, &oh) ||
        !number_at(stamp + 23, 2, &om))
        return 0;
    // Local time minus offset gives UTC: 12:00:00+02:00 counts as 10:00:00, so captures from
    // different zones compare correctly.
    int64_t offset = (oh * 60 + om) * 60 * (stamp[19] == '-' ? -1 : 1);
    *out = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
    return 1;
}

// When a capture's first run began, from the first start note's time= in its head.
static int32_t first_start(const std::string &path, int64_t *out)
{
    // Only a regular file is looked into: opening a FIFO would wait for a writer. What is no
    // capture is refused with its reason when it is read.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    static char line[4096];
    int32_t found = 0;
    // Looks at no more than 64 pieces of up to 4095 characters, so a huge file costs little.
    for (int32_t n = 0; !found && n < 64 && fgets(line, sizeof line, f); n++) {
        if (!strstr(line, " note start ")) continue;
        char stamp[40];
        found =
            xfact_field(line, (int32_t)strcspn(line, "\r\n"), "time", stamp, sizeof stamp) && stamp_seconds(stamp, out);
        if (!found) break;  // a start without a wall clock (a simulator's trace): no time to go by
    }
    fclose(f);
    return found;
}

std::vector<std::string> xfact_in_time_order(const std::vector<std::string> &paths)
{
    // A capture without a wall clock keeps its place after the one named before it.
    std::vector<std::pair<int64_t, size_t>> keys;
    keys.reserve(paths.size());
    // Undated captures ahead of the first dated one get the smallest key and stay in front.
    int64_t last = INT64_MIN;
    for (size_t i = 0; i < paths.size(); i++) {
        int64_t at;
        if (first_start(paths[i], &at)) last = at;
        keys.push_back({last, i});
    }
    // Stability keeps equal keys in the order given. With A at 10:00, B undated and C at 09:00, B
    // borrows A's key and the result is C, A, B.
    std::stable_sort(
        keys.begin(), keys.end(),
        [](const std::pair<int64_t, size_t> &a, const std::pair<int64_t, size_t> &b) { return a.first < b.first; });
    std::vector<std::string> ordered;
    ordered.reserve(keys.size());
    for (const auto &k : keys) ordered.push_back(paths[k.second]);
    return ordered;
}
