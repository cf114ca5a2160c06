// The field report: a capture as one HTML page.
#include "trace/report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "trace/capture.h"
#include "trace/exchange_facts.h"
#include "trace/exchange_stats.h"
#include "trace/stats_columns.h"

// A pump's key is address * RPT_PUMP_KEYS + pump, so the keys of one address are neighbours in an
// ordered map. Address 3 with pump index 4 gives 3 * 128 + 4 = 388; the same address keeps its
// hand-made requests under 510 and its requests without a pump under 511. A pump index has to stay
// below RPT_HAND (126), or it would land on one of those two special keys.
enum {
    RPT_ADDRESSES = EXSTAT_ADDRESSES,
    RPT_NOTE_KEPT = 2048,  // of the start note's text
    RPT_REPLY_KEPT = 500,  // of a last reply: the tester's reply store
    RPT_STATUSES = 16,
    RPT_STAMP_SIZE = 40,
    RPT_PUMP_KEYS = 128,  // per address: pump indexes 0..99, then the address as a whole
    RPT_WHOLE = RPT_PUMP_KEYS - 1,
    RPT_HAND = RPT_PUMP_KEYS - 2,  // the operator's hand-made requests: no pump's verdict
    // Both caps limit what the timeline draws. A line-down past the first one still counts in the
    // session's number of line-downs, its longest and its total, and an action past the second
    // still goes to add_event, which has a cap of its own.
    RPT_MAX_SPANS = 1000,
    RPT_MAX_ACTIONS = 500,
};

// What happened in one bin of the timeline.
struct RptBin {
    // Each field has to be a plain sum, because bins_cover makes room for a longer session by
    // adding neighbouring bins together. A maximum or a latest value kept here would come out
    // wrong after the first merge.
    double requests, timeouts, checkBad, echoes, discarded, refusals, downSeconds;
};

// Time-outs in a row at one address.
struct RptRun {
    // A count of 0 means that no run is open, and the next time-out then sets from. end_run puts
    // the whole record back to zero, which also empties the pump mask for the next run.
    int64_t count;
    double from, to;
    uint32_t pumps;  // bit p: pump index p was asked
    // The letter is overwritten by each time-out of the run, so the event names the function of
    // the last one, while pumps gathers all the pump indexes below 32 that were asked.
    uint8_t letter;
};

// The kinds of the events' list, in the order the page counts what it left out.
enum RptEventKind {
    RPT_EV_LINE_DOWN,
    RPT_EV_CHECK_BAD,
    RPT_EV_HAND_MADE,
    RPT_EV_OPERATOR,
    RPT_EV_REFUSAL,
    RPT_EV_TIMEOUTS,
    RPT_EV_KINDS
};

struct RptEventKindName {
    const char *key;     // the row's data-kind
    const char *plural;  // what the page says it left out
};

// Indexed by RptEventKind, so the entries must stand in the enum's order; a new kind needs its
// pair here at the same place. The key ends up in an attribute and the plural in the sentence on
// events left out, both without escaping.
static const RptEventKindName eventKinds[RPT_EV_KINDS] = {
    {"line-down", "line-downs"},        {"check-bad", "bad check bytes"}, {"hand-made", "hand-made requests"},
    {"operator", "operator's actions"}, {"refusal", "refusals"},          {"timeouts", "runs of time-outs"},
};

struct RptEvent {
    // The time that the row is sorted by. Events are not added in time order: a line-down is added
    // when the line comes back, and the refusals are added at the session's end under the time of
    // their first one.
    double seconds;
    int32_t kind;      // RptEventKind
    // Finished HTML that events_html copies as it stands, so whoever builds the cells has to
    // escape each piece of log text in them.
    std::string html;  // the row's cells after the time
};

// One pump of an address, or the address as a whole (requests that name no pump).
struct RptPump {
    // Requests counts exchanges with an outcome. A refusal whose check byte is bad adds to refused
    // and to checkBad, so the four outcome counts together can exceed requests; good takes neither
    // of those two.
    int64_t requests, good, refused, timeouts, checkBad;
};

// Refusals of one pump: one row of the events, however many.
struct RptRefusals {
    int64_t count;
    double first, last;
    std::string letters;
    std::vector<uint8_t> frame;  // the first
};

struct RptSpan {
    double from, to;
};

// What is needed to draw a reply again after the session has ended. One entry is kept per
// function, address and pump, and a newer reply replaces the older one.
struct RptLastReply {
    double seconds;
    int32_t useSequence;
    int32_t timedOut;  // the pump's latest request of this function got no reply: its cells are stale
    // A copy taken when the reply came. The session's own statuses change with the next Z
    // exchange, and drawing an old price reply with newer statuses would show a screen that was
    // not there at that time.
    uint8_t statuses[RPT_STATUSES];
    std::vector<uint8_t> reply;
};

// Everything gathered about one run. begin_session replaces the whole record, so a new field
// starts from zero by itself; one whose empty value is not zero, such as downSince or openAddress,
// must be set there.
struct RptSession {
    int32_t number;
    int32_t firstLine, lastLine;
    int32_t hasStart;
    std::string start;  // the start note's text, as far as kept
    char stamp[RPT_STAMP_SIZE];
    int32_t testerSide;
    int32_t seen;  // a line has been taken
    double first, last;
    int64_t letters[256];
    int64_t withSequence, withoutSequence;
    int64_t exchanges, refusals, unsent, lineDowns, echoLines, noiseBytes;
    int64_t requestLines;                      // requests with a good check byte, an outcome or not
    int64_t timeouts, partTimeouts;            // requests without a reply; of them, time-outs that held part of a frame
    double longestDown, downSince, totalDown;  // downSince < 0: the line is up
    std::vector<RptSpan> downs;                // one shaded span each, up to RPT_MAX_SPANS
    std::vector<double> actions;               // the operator's, for the timeline
    // Ordered by key, which lets address_counts and pump_ranges find an address by lower_bound and
    // walk its pumps in rising order. A hash map would break both.
    std::map<int32_t, RptPump> pumps;          // address * RPT_PUMP_KEYS + pump
    std::map<int32_t, RptRefusals> refusedOf;  // the same keys
    // The hand-made note comes before the request it speaks of. The note raises this flag, the
    // next request line with a good check byte takes it down and leaves its line number in
    // handLine, and take_exchange recognises the exchange by that number.
    int32_t handPending;                       // a hand-made note: the next request is the operator's
    int32_t handLine;                          // the line of that request
    // Seconds per bin. It starts at 1 and doubles in bins_cover, so it is a power of two;
    // bin_index divides by it, which is why it must not be left at the zero of a fresh record.
    double binWidth;
    RptBin bins[RPT_BINS];
    RptRun runs[RPT_ADDRESSES];
    int64_t singleTimeouts;
    std::vector<RptEvent> events;
    int32_t listed[RPT_EV_KINDS];
    int64_t leftOut[RPT_EV_KINDS];
    // The key is letter << 16 | address << 8 | pump. That order puts the pumps of one function and
    // address side by side, and screens_html relies on it to take a screen's worth of pumps as one
    // range.
    std::map<uint32_t, RptLastReply> lastReplies;
    int64_t repliesNotKept;
    uint8_t statuses[RPT_ADDRESSES][RPT_STATUSES];
    int32_t hasSummary;
    ExstatFigures summaryAll;
    std::map<int32_t, ExstatFigures> summaryOf;
    int64_t summaryDiscarded;
    int32_t hasSummaryDiscarded;
    // Discarded bytes go to an address as the tester counts them: those an exchange threw
    // away to its request's, those waiting when a request went out to that request's.
    int32_t openAddress;  // the request's whose reply is awaited, or -1
    uint8_t openLetter;
    // Bytes thrown away while no request was open. They are handed to the address of the next
    // request, or at the session's end to no address at all.
    int64_t waitingDiscard;
    int32_t running;  // the last run of a log still being written: no summary yet, a request in flight
};

// A finished session holds text only, so its figures and bins can be given up for the next one.
// The entry survives when the full text is dropped, which keeps a shortened session in the list.
struct RptSection {
    int32_t number;
    std::string full;   // the whole section; empty once shortened
    std::string entry;  // its line in the list of sessions
};

// The one record behind both entry points and behind the capture reader's callbacks, which get no
// context of their own. Two reports therefore cannot be made at the same time.
struct RptState {
    RptScreenDraw draw;
    // A borrowed pointer that page_html reads at the end, so its text has to outlive the whole
    // making. rpt_write points it into names, which must then stay unchanged until the page is
    // built.
    const char *name;
    std::string names;  // of several captures: the first and how many more
    int32_t running;    // the capture is still being written: its last run is under way
    RptSession session;
    std::deque<RptSection> sections;
    // The sum of the full texts still held, compared with RPT_FULL_BUDGET each time a session
    // ends.
    size_t fullBytes;
    int32_t notListed;  // oldest sessions beyond RPT_MAX_LISTED
    int32_t shortened;
    int64_t exchanges, requestLines;
    std::string page;
};

static RptState rpt;

// ---- Text ---------------------------------------------------------------------------------------

static void add(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// One call adds at most 511 characters: a longer result is cut there and its rest is lost, which
// could leave a tag open. Text without a known bound, such as frames, paths and titles, is
// therefore joined to the string directly and not passed through a format.
static void add(std::string *out, const char *format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    int n = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (n > 0) out->append(text, (size_t)n < sizeof text ? (size_t)n : sizeof text - 1);
}

// The report's own words, which hold no markup but may hold &.
static void words(std::string *out, const char *text)
{
    // Quotes pass through unchanged, so the result fits between tags but not inside an attribute.
    // Text from the log goes through log_text, which deals with quotes and odd bytes as well.
    for (const char *p = text; *p; p++) {
        if (*p == '&')
            *out += "&amp;";
        else if (*p == '<')
            *out += "&lt;";
        else if (*p == '>')
            *out += "&gt;";
        else
            *out += *p;
    }
}

// A byte that is no printable ASCII as short text that every font has: <LF>, <ESC>, <9B>.
static void placeholder(std::string *out, uint8_t byte)
{
    // Indexed by the byte itself, 0x00 to 0x1F: 0x0A picks the eleventh name, LF. 0x7F has a name
    // of its own, and whatever else arrives is shown as two hex digits, as with 0x9B.
    static const char *const controls[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                                           "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                           "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    if (byte < 0x20)
        add(out, "<span class=\"ph\">&lt;%s&gt;</span>", controls[byte]);
    else if (byte == 0x7F)
        *out += "<span class=\"ph\">&lt;DEL&gt;</span>";
    else
        add(out, "<span class=\"ph\">&lt;%02X&gt;</span>", byte);
}

// Both kinds of quote are escaped too, so the result can stand in an attribute as well as between
// tags. The caller has to make sure that c is printable ASCII; any other byte would go into the
// page raw.
static void printable(std::string *out, uint8_t c)
{
    switch (c) {
    case '&': *out += "&amp;"; break;
    case '<': *out += "&lt;"; break;
    case '>': *out += "&gt;"; break;
    case '"': *out += "&quot;"; break;
    case '\'': *out += "&#39;"; break;
    default: *out += (char)c;
    }
}

// A frame's bytes as text: printable ASCII as itself, every other byte a placeholder.
static void frame_text(std::string *out, const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F)
            printable(out, bytes[i]);
        else
            placeholder(out, bytes[i]);
    }
}

// Bytes are parted by single spaces with none at either end, which gives the browser places to
// break a long frame: 02 and 41 become "02 41".
static void frame_hex(std::string *out, const uint8_t *bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; i++) {
        if (i) *out += ' ';
        *out += digits[bytes[i] >> 4];
        *out += digits[bytes[i] & 15];
    }
}

// A code point fit to show: no control, no direction override, no surrogate, no non-character.
static int32_t showable(uint32_t c)
{
    // The first test drops ASCII as well as the control characters up to 0x9F, since log_text has
    // dealt with ASCII before it decodes anything. The mask in the third line catches the last two
    // code points of each plane: 0x1FFFE & 0xFFFE is 0xFFFE.
    if (c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return 0;
    if (c == 0xFEFF || (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return 0;
    return 1;
}

// A text of the log (a path, a name): printable ASCII, valid UTF-8 as character references,
// every other byte a placeholder.
static void log_text(std::string *out, const char *text, size_t n)
{
    // Read as unsigned bytes, because plain char may be signed and the range tests on the lead
    // byte would then fail from 0x80 up.
    const uint8_t *b = (const uint8_t *)text;
    for (size_t i = 0; i < n;) {
        uint8_t c = b[i];
        if (c >= 0x20 && c < 0x7F) {
            printable(out, c);
            i++;
            continue;
        }
        // The number of continuation bytes that the lead byte announces. 0 covers stray
        // continuation bytes, the leads 0xC0 and 0xC1 that could only begin an overlong form, and
        // leads past 0xF4; all of them end as placeholders.
        size_t extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        uint32_t code = extra == 1 ? c & 0x1Fu : extra == 2 ? c & 0x0Fu : c & 0x07u;
        size_t k = 1;
        while (extra && k <= extra && i + k < n && (b[i + k] & 0xC0) == 0x80) code = code << 6 | (b[i + k++] & 0x3Fu);
        // Rejects code points written in more bytes than they need. E0 80 AF decodes to 0x2F,
        // below 0x800, and so is refused; two-byte forms need no test, since leads start at 0xC2.
        int32_t shortest = extra == 1 || (extra == 2 && code >= 0x800) || (extra == 3 && code >= 0x10000);
        // Accepted when all announced bytes were there: C3 A9 gives 3 << 6 | 0x29 = 0xE9 and i
        // moves on by 2. If anything fails, one placeholder stands for the lead byte alone and
        // reading goes on at the very next byte, so a good character after a broken one is not
        // swallowed.
        if (extra && k == extra + 1 && shortest && showable(code)) {
            add(out, "&#x%X;", code);
            i += k;
        } else {
            placeholder(out, c);
            i++;
        }
    }
}

static void log_text(std::string *out, const char *text)
{
    log_text(out, text, strlen(text));
}

// A comma goes before each digit that has a multiple of three digits from itself to the end: for
// 1234567 (length 7) that is at i = 1 and i = 4, giving 1,234,567. The sign is kept apart so that
// it does not count as a digit.
static std::string count_text(int64_t n)
{
    char digits[32];
    snprintf(digits, sizeof digits, "%lld", (long long)(n < 0 ? -n : n));
    std::string out = n < 0 ? "-" : "";
    size_t length = strlen(digits);
    for (size_t i = 0; i < length; i++) {
        if (i > 0 && (length - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Two units at most, by size: 7.25 gives one decimal of seconds, 125 gives "2 min 05 s" and 3725
// gives "1 h 02 min". The last branch prints without converting to an integer, as a wild time in
// the log may be too large for one.
static std::string duration_text(double seconds)
{
    char text[64];
    // Written as a negated comparison so that a NaN is caught along with negative values and shown
    // as 0.
    if (!(seconds >= 0)) seconds = 0;
    if (seconds < 10)
        snprintf(text, sizeof text, "%.1f s", seconds);
    else if (seconds < 60)
        snprintf(text, sizeof text, "%.0f s", seconds);
    else if (seconds < 3600)
        snprintf(text, sizeof text, "%d min %02d s", (int)(seconds / 60), (int)fmod(seconds, 60));
    else if (seconds < 1e9)
        snprintf(text, sizeof text, "%lld h %02d min", (long long)(seconds / 3600), (int)fmod(seconds / 60, 60));
    else
        snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

static std::string ms_text(double ms)
{
    char text[32];
    snprintf(text, sizeof text, "%.0f", ms);
    return text;
}

// A line's time: the wall clock where the session's start note gives it, else seconds.
static std::string time_text(double seconds, int32_t withDate)
{
    // The stamp belongs to the session now being taken, so this must be called before the next
    // session replaces it. That is why rows and headings are turned into text by the end of
    // end_session and not when the page is put together.
    RptSession &s = rpt.session;
    char text[64];
    // The text starts with the date and one character between date and time, 11 characters in all,
    // which are skipped when the caller wants the time of day alone. Without a usable stamp the
    // date flag has no effect.
    if (s.stamp[0] && xfact_clock(s.stamp, seconds, 1, text, sizeof text)) return withDate ? text : text + 11;
    snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// ---- The session's record --------------------------------------------------------------------

static void bins_cover(double x)
{
    // The number of bins is fixed, so a longer session gets coarser bins. Each pass adds bins 2i
    // and 2i + 1 into bin i, empties the upper half and doubles the width: a width of 1 s becomes
    // 2 s and the same array covers twice the time. The pairing needs RPT_BINS to be even.
    RptSession &s = rpt.session;
    // The limit on the width ends the loop for an infinite or absurd time, which no number of
    // doublings would cover. A NaN fails the comparison and changes nothing.
    while (x >= s.binWidth * RPT_BINS && s.binWidth < 1e12) {
        for (int32_t i = 0; i < RPT_BINS / 2; i++) {
            RptBin &to = s.bins[i];
            const RptBin &a = s.bins[2 * i], &b = s.bins[2 * i + 1];
            // Working in place is sound because bin i is written after its sources 2i and 2i + 1
            // have been read, and later passes read only bins with higher numbers than any written
            // so far.
            to = RptBin{a.requests + b.requests,      a.timeouts + b.timeouts,   a.checkBad + b.checkBad,
                        a.echoes + b.echoes,          a.discarded + b.discarded, a.refusals + b.refusals,
                        a.downSeconds + b.downSeconds};
        }
        for (int32_t i = RPT_BINS / 2; i < RPT_BINS; i++) s.bins[i] = RptBin();
        s.binWidth *= 2;
    }
}

// The bin that holds x seconds into the session, or RPT_BINS when x lies beyond the last: the
// times come from the log, and a wild one must not be converted to an int it does not fit.
static int32_t bin_index(double x)
{
    // The range is tested on the double before the conversion, since converting a value that does
    // not fit an int is undefined. A NaN fails both comparisons and so gives RPT_BINS as well.
    double at = x / rpt.session.binWidth;
    return at >= 0 && at < RPT_BINS ? (int32_t)at : RPT_BINS;
}

// Gives the bin for a time of the log, widening the bins first when it lies past the end. The
// pointer stays valid, but after another call with a later time its bin may stand for a different
// stretch, so it is meant for use at once.
static RptBin *bin_at(double seconds)
{
    RptSession &s = rpt.session;
    double x = seconds - s.first;
    // A line with a clock earlier than the session's first line, or with no usable time, is
    // counted in bin 0 and not dropped, so the bins still add up to the session's counts.
    if (!(x >= 0)) x = 0;
    bins_cover(x);
    int32_t i = bin_index(x);
    return &s.bins[i < RPT_BINS ? i : RPT_BINS - 1];
}

static void down_span(double from, double to)
{
    RptSession &s = rpt.session;
    double a = from - s.first, b = to - s.first;
    if (!(a >= 0)) a = 0;
    if (!(b >= a)) return;
    bins_cover(b);
    for (int32_t i = bin_index(a); i < RPT_BINS; i++) {
        double start = i * s.binWidth, end = start + s.binWidth;
        if (start >= b) break;
        double overlap = (b < end ? b : end) - (a > start ? a : start);
        if (overlap > 0) s.bins[i].downSeconds += overlap;
    }
}

// Each kind keeps its first RPT_MAX_EVENTS; the rest are counted by kind.
static void add_event(double seconds, int32_t kind, const std::string &html)
{
    // The html must be complete cells with log text already escaped. The cap is counted per kind,
    // so a flood of one kind cannot push out another, and which events are kept depends on the
    // order of the calls and not on their times.
    RptSession &s = rpt.session;
    if (s.listed[kind] >= RPT_MAX_EVENTS) {
        s.leftOut[kind]++;
        return;
    }
    s.listed[kind]++;
    s.events.push_back(RptEvent{seconds, kind, html});
}

static std::string address_text(int32_t address)
{
    char text[16];
    snprintf(text, sizeof text, "%02d", (int)address);
    return text;
}

static std::string escaped(const std::string &text);

// A device by its number, with its pair of addresses as the screen and the facts give them:
// "0 (00 and 10)".
static std::string device_text(const std::string &device)
{
    // Only a single digit is widened: "3" becomes "3 (03 and 13)". Anything else comes back as it
    // was, unescaped, so callers pass the result through escaped.
    if (device.size() == 1 && device[0] >= '0' && device[0] <= '9')
        return device + " (0" + device + " and 1" + device + ")";
    return device;
}

static std::string letter_text(uint8_t letter)
{
    std::string out;
    // A space counts as unprintable here, unlike in frame_text, because a letter shown as a blank
    // could not be seen on the page.
    if (letter > 0x20 && letter < 0x7F)
        printable(&out, letter);
    else
        placeholder(&out, letter);
    return out;
}

// "P# 01-08" for the pumps asked (1-based, as the screen shows them).
static std::string pumps_text(uint32_t pumps)
{
    // Neighbouring bits are drawn together as a range. With bits 0 to 7 and bit 12 set, q runs
    // from 0 to 7 and gives "P# 01-08", p then goes on after it, and bit 12 adds ", 13". An empty
    // mask gives an empty string, which end_run takes as no pump to name.
    std::string out;
    for (int32_t p = 0; p < 32; p++) {
        if (!(pumps >> p & 1)) continue;
        int32_t q = p;
        while (q + 1 < 32 && (pumps >> (q + 1) & 1)) q++;
        out += out.empty() ? "P# " : ", ";
        char text[32];  // wide enough for any two ints: the compiler cannot see p < 32
        if (q > p)
            snprintf(text, sizeof text, "%02d-%02d", (int)p + 1, (int)q + 1);
        else
            snprintf(text, sizeof text, "%02d", (int)p + 1);
        out += text;
        p = q;
    }
    return out;
}

// Closes the run of time-outs at an address, when a reply arrives there or the session ends. A
// lone time-out becomes a count only, two or more become one event under the time of the first.
// Calling it with no run open changes nothing. The address must be in range, as it indexes the
// array directly.
static void end_run(int32_t address)
{
    RptSession &s = rpt.session;
    RptRun &r = s.runs[address];
    if (r.count == 1) s.singleTimeouts++;
    if (r.count >= 2) {
        std::string html = "<td>Time-outs in a row</td><td>" + address_text(address) + "</td><td>";
        add(&html, "%s requests (", count_text(r.count).c_str());
        html += letter_text(r.letter);
        if (r.pumps) html += ", " + pumps_text(r.pumps);
        html +=
            "), " + time_text(r.from, 0) + " to " + time_text(r.to, 0) + " (" + duration_text(r.to - r.from) + ")</td>";
        add_event(r.from, RPT_EV_TIMEOUTS, html);
    }
    r = RptRun();
}

// A frame in hex and as text. One too long to show whole keeps its head and its tail (where
// the check byte is), with the count of bytes left out between them.
static void frame_cell(std::string *html, const std::vector<uint8_t> &bytes, int32_t cut)
{
    // A frame of up to RPT_FRAME_SHOWN bytes gets head = n and no tail. A longer one gives
    // RPT_FRAME_TAIL of that room to its end, so the shown bytes add up to RPT_FRAME_SHOWN and the
    // gap holds the other n - RPT_FRAME_SHOWN.
    size_t n = bytes.size();
    size_t head = n <= RPT_FRAME_SHOWN ? n : (size_t)(RPT_FRAME_SHOWN - RPT_FRAME_TAIL);
    size_t tail = n - head <= (size_t)RPT_FRAME_TAIL ? n - head : (size_t)RPT_FRAME_TAIL;
    std::string between;
    if (head + tail < n)
        add(&between, " <span class=\"more\">(%s bytes left out)</span> ",
            count_text((int64_t)(n - head - tail)).c_str());
    const uint8_t *b = bytes.data();
    *html += "<code class=\"hex\">";
    frame_hex(html, b, head);
    *html += between;
    frame_hex(html, b + n - tail, tail);
    *html += "</code><br><code class=\"txt\">";
    frame_text(html, b, head);
    *html += between;
    frame_text(html, b + n - tail, tail);
    *html += "</code>";
    // The cut is about bytes that the capture itself did not hold, a different thing from the gap
    // above, which is only a matter of display. The two notes can appear together.
    if (cut > 0)
        add(html, " <span class=\"more\">(%s bytes more, not kept in the capture)</span>", count_text(cut).c_str());
}

static void keep_last_reply(const CaprExchange *e, int32_t pump)
{
    RptSession &s = rpt.session;
    // The pump has to be below RPT_STATUSES and the address below RPT_ADDRESSES, which keeps each
    // of them within its own 8 bits of the key and the address within the statuses array.
    if (pump < 0 || pump >= RPT_STATUSES || !strchr("VTSPMFY", e->command) || e->address < 0 ||
        e->address >= RPT_ADDRESSES)
        return;
    uint32_t key = (uint32_t)e->command << 16 | (uint32_t)e->address << 8 | (uint32_t)pump;
    auto at = s.lastReplies.find(key);
    if (at == s.lastReplies.end()) {
        // The cap stops new keys only. A pump that already has an entry keeps being updated, so
        // the screens that are shown stay current to the end of the session.
        if ((int32_t)s.lastReplies.size() >= RPT_MAX_KEPT_REPLIES) {
            s.repliesNotKept++;
            return;
        }
        at = s.lastReplies.emplace(key, RptLastReply()).first;
    }
    RptLastReply &r = at->second;
    r.seconds = e->seconds;
    r.useSequence = e->sequence >= 0;
    // A fresh reply ends the stale state that mark_timed_out set for this pump and function.
    r.timedOut = 0;
    memcpy(r.statuses, s.statuses[e->address], RPT_STATUSES);
    size_t kept = e->reply.size() < RPT_REPLY_KEPT ? e->reply.size() : (size_t)RPT_REPLY_KEPT;
    r.reply.assign(e->reply.begin(), e->reply.begin() + (long)kept);
}

// The price statuses that a Z reply gives the P requests after it, as the poll cycle keeps them.
static void keep_statuses(const CaprExchange *e)
{
    if (e->address < 0 || e->address >= RPT_ADDRESSES) return;
    uint8_t *to = rpt.session.statuses[e->address];
    // The statuses begin at position 6, or 7 when the reply carries a sequence character, which
    // moves everything after it by one place.
    size_t first = 6 + (e->sequence >= 0 ? 1 : 0);
    // Blanked before anything is copied, so a Z request that timed out leaves no old statuses
    // behind, and a short reply leaves blanks for the pumps it does not reach.
    memset(to, ' ', RPT_STATUSES);
    if (!e->answered) return;
    for (size_t i = 0; i < RPT_STATUSES && first + i < e->reply.size(); i++) to[i] = e->reply[first + i];
}

// A pump whose latest request timed out: the screen keeps its last values, marked stale.
static void mark_timed_out(const CaprExchange *e, int32_t pump)
{
    // Works on an entry that exists already: a pump that has not answered this function has
    // nothing to go stale, and adding an entry here would put an empty reply on the screen.
    if (pump < 0 || pump >= RPT_STATUSES || e->address < 0 || e->address >= RPT_ADDRESSES) return;
    uint32_t key = (uint32_t)e->command << 16 | (uint32_t)e->address << 8 | (uint32_t)pump;
    auto at = rpt.session.lastReplies.find(key);
    if (at != rpt.session.lastReplies.end()) at->second.timedOut = 1;
}

// The operator's hand-made request: its frame and what became of it.
static void hand_made_event(const CaprExchange *e, int32_t checkOk, int32_t refusal)
{
    // The four outcomes are told apart by answered first, then by refusal before the check byte,
    // so a refused request reads as refused even when its check byte is bad.
    std::string html = "<td>Hand-made request</td><td>" + address_text(e->address) + "</td><td>";
    frame_cell(&html, e->request, 0);
    if (!e->answered) {
        html += e->reply.empty() ? "<br>no reply (time-out)" : "<br>time-out, part of a frame came: ";
        if (!e->reply.empty()) frame_cell(&html, e->reply, e->replyCut);
    } else {
        html += refusal ? "<br>refused: " : checkOk ? "<br>reply: " : "<br>reply with a bad check byte: ";
        frame_cell(&html, e->reply, e->replyCut);
    }
    add_event(e->seconds, RPT_EV_HAND_MADE, html + "</td>");
}

// Called by the capture reader for each exchange with an outcome. It sorts the exchange into the
// pump's counts, the timeline's bin, the exchange statistics and, where it is worth a row, the
// events. The request itself was counted by take_line, so adding exstat_request here would count
// it twice.
static void take_exchange(const CaprExchange *e, void *)
{
    RptSession &s = rpt.session;
    s.exchanges++;
    rpt.exchanges++;
    // The pump index the request names, negative when it names none; such requests are gathered
    // under RPT_WHOLE.
    int32_t pump = xfact_pump(e->request.data(), (int32_t)e->request.size(), e->command, e->sequence);
    int32_t inRange = e->address >= 0 && e->address < RPT_ADDRESSES;
    // The second test keeps exchanges apart from the handLine of 0 that stands for no hand-made
    // request so far.
    int32_t handMade = e->line == s.handLine && s.handLine > 0;
    int32_t pumpKey = e->address * RPT_PUMP_KEYS + (handMade                       ? RPT_HAND
                                                    : pump >= 0 && pump < RPT_HAND ? pump
                                                                                   : RPT_WHOLE);
    // Null for an address outside the table. The key would otherwise fall among those of another
    // address: a negative address, for instance, gives a negative key.
    RptPump *counts = inRange ? &s.pumps[pumpKey] : nullptr;
    if (counts) counts->requests++;
    RptBin *bin = bin_at(e->seconds);
    if (!e->answered) {
        // A time-out is finished in this branch: it adds to a run but cannot end one, and
        // everything after the return is about a reply.
        exstat_timeout(e->address);
        bin->timeouts++;
        s.timeouts++;
        if (counts) counts->timeouts++;
        if (handMade) hand_made_event(e, 0, 0);
        // Hand-made requests stay out of the runs, since an operator's trial is no sign of a
        // device falling silent. Each one has its own event anyway.
        if (inRange && !handMade) {
            RptRun &r = s.runs[e->address];
            if (r.count == 0) r.from = e->seconds;
            r.count++;
            r.to = e->seconds;
            r.letter = e->command;
            // The mask has 32 bits, and shifting by 32 or more is undefined. A higher pump index
            // still adds to the run's count but is not named in its row.
            if (pump >= 0 && pump < 32) r.pumps |= 1u << pump;
        }
        if (e->command == 'Z') keep_statuses(e);
        mark_timed_out(e, pump);
        return;
    }
    // Any reply ends the run at its address, even a refusal, a damaged one or the answer to a
    // hand-made request, because the device has shown that it is there.
    if (inRange) end_run(e->address);
    // Good needs both a check byte that holds and no refusal. The same pair of results decides the
    // statistics, the pump's counts and the kind of event, so the tables and the events agree with
    // each other.
    int32_t checkOk = xfact_check(e);
    exstat_reply(e->address, checkOk, e->replyMs);
    int32_t refusal = xfact_refusal(e) || e->refused;
    // Counted as the statistics page counts them.
    if (refusal) exstat_refused(e->address);
    if (checkOk && !refusal) exstat_good(e->address, e->seconds);
    if (counts) {
        counts->good += checkOk && !refusal;
        counts->refused += refusal;
        counts->checkBad += !checkOk;
    }
    // An exchange makes at most one kind of event: hand-made goes before a bad check byte, and
    // that before a refusal. A damaged refusal is listed under bad check bytes, with the words "a
    // refusal", and does not enter refusedOf.
    if (handMade) {
        hand_made_event(e, checkOk, refusal);
    } else if (!checkOk) {
        std::string html = "<td>Bad check byte</td><td>" + address_text(e->address) + "</td><td>";
        html += letter_text(e->command);
        if (pump >= 0) add(&html, " P# %02d", (int)pump + 1);
        if (refusal) html += " (a refusal)";
        html += ": ";
        frame_cell(&html, e->reply, e->replyCut);
        add_event(e->seconds, RPT_EV_CHECK_BAD, html + "</td>");
    } else if (refusal && inRange) {
        // One row of the events per pump, however many: the list keeps room for the rare ones.
        RptRefusals &r = s.refusedOf[pumpKey];
        // The first refusal leaves its time and up to 64 bytes of its frame as the sample. Later
        // ones only raise the count, move the last time and add letters not seen yet, so a pump
        // that is polled and refused for days takes no more memory.
        if (r.count++ == 0) {
            r.first = e->seconds;
            r.frame.assign(e->reply.begin(), e->reply.begin() + (long)std::min(e->reply.size(), (size_t)64));
        }
        r.last = e->seconds;
        if (r.letters.find((char)e->command) == std::string::npos && r.letters.size() < 16)
            r.letters += (char)e->command;
    }
    // Counted in the bins for hand-made requests too, as these totals describe the line as a whole
    // and not a single pump.
    if (!checkOk) bin->checkBad++;
    if (refusal) {
        bin->refusals++;
        s.refusals++;
    }
    if (e->command == 'Z') keep_statuses(e);
    keep_last_reply(e, pump);
}

static void line_down(double seconds)
{
    RptSession &s = rpt.session;
    // Several notes can report the same outage, for instance a hangup followed by a closed line.
    // While the line is down the later ones are ignored, so the outage is counted once and from
    // its first sign.
    if (s.downSince >= 0) return;
    s.downSince = seconds;
    s.lineDowns++;
}

// Ends an outage and books its length. The event is written here and not in line_down, because its
// text needs the duration; end_session calls this with atEnd set so that an outage still open gets
// a row as well. A line-up without a line-down before it is ignored.
static void line_up(double seconds, int32_t atEnd)
{
    RptSession &s = rpt.session;
    if (s.downSince < 0) return;
    double length = seconds - s.downSince;
    // A clock that went backwards between the two notes gives a length of 0, so the total cannot
    // shrink.
    if (!(length >= 0)) length = 0;
    if (length > s.longestDown) s.longestDown = length;
    s.totalDown += length;
    down_span(s.downSince, seconds);
    if ((int32_t)s.downs.size() < RPT_MAX_SPANS) s.downs.push_back(RptSpan{s.downSince, seconds});
    std::string html = "<td>Line down</td><td></td><td>";
    html += atEnd ? "still down when the session ended, after " + duration_text(length)
                  : "for " + duration_text(length) + ", back at " + time_text(seconds, 0);
    html += "</td>";
    add_event(s.downSince, RPT_EV_LINE_DOWN, html);
    s.downSince = -1;
}

static void begin_session(int32_t number, const CaprLine *line, const char *text, int32_t length, int32_t isStart)
{
    // exstat is one module-level record: a session's figures start from nothing.
    exstat_clear();
    // The old session is gone after this line, so whoever calls must have run end_session first.
    // The number is passed by value for that reason: take_line works it out from the old record
    // before it is cleared.
    rpt.session = RptSession();
    RptSession &s = rpt.session;
    s.number = number;
    s.firstLine = s.lastLine = 0;
    s.first = s.last = line->seconds;
    // Zero is a valid time and a valid address, so both of these fields use -1 for none. Left at
    // zero, the line would seem to be down from the start and address 00 to have a request open.
    s.downSince = -1;
    s.openAddress = -1;
    s.binWidth = 1;
    memset(s.statuses, ' ', sizeof s.statuses);
    if (isStart) {
        s.hasStart = 1;
        s.testerSide = line->testerSide;
        s.start.assign(text, (size_t)(length < RPT_NOTE_KEPT ? length : RPT_NOTE_KEPT));
        // Without a time field the stamp stays empty, and every place that wants a clock tests its
        // first character and falls back to seconds.
        if (!xfact_field(s.start.data(), (int32_t)s.start.size(), "time", s.stamp, sizeof s.stamp)) s.stamp[0] = 0;
    }
}

static void end_session(void);

// Called once for each summary line. A line with an addr field gives that address's row, one
// without gives the row for all; hasSummary is set by the latter alone, so rows for single
// addresses without it do not replace the figures worked out from the lines.
static void take_summary(const char *text, int32_t length)
{
    RptSession &s = rpt.session;
    char value[32];
    if (!xfact_field(text, length, "replies", value, sizeof value)) return;  // the simulator's: no figures
    ExstatFigures f = ExstatFigures();
    f.lastGoodS = -1;  // a summary does not say
    // Every column the lines carry, by its key; the times only where every one is a number.
    int32_t times = 1;
    for (int32_t n = 0; n < excol_count(); n++) {
        const ExcolColumn &c = excol_at(n);
        if (c.key == nullptr) continue;
        int32_t read = xfact_field(text, length, c.key, value, sizeof value) && excol_take(c, value, &f);
        if (c.format == EXCOL_MS && !read) times = 0;
    }
    // Here timed serves as a sign that the reply times are usable, so it is at least 1 when all of
    // them were read, even with no reply counted. One missing or unreadable time makes it 0, and
    // no median or p95 mark is then drawn from these figures.
    f.timed = times ? (f.replies > 0 ? f.replies : 1) : 0;
    if (xfact_field(text, length, "addr", value, sizeof value)) {
        int32_t address = (int32_t)strtol(value, nullptr, 10);
        if (address >= 0 && address < RPT_ADDRESSES && (int32_t)s.summaryOf.size() < RPT_MAX_ROWS)
            s.summaryOf[address] = f;
        return;
    }
    s.hasSummary = 1;
    s.summaryAll = f;
    if (xfact_field(text, length, "discarded", value, sizeof value)) {
        s.summaryDiscarded = strtoll(value, nullptr, 10);
        s.hasSummaryDiscarded = 1;
    }
}

// The line settings a note names: "COM 1 (/dev/ttyS0), 9600 baud, parity N, 8 data bits, 1 stop bit".
static std::string serial_text(const char *text, int32_t length)
{
    // Each part is added when its field is there, with a comma only if something stands before it.
    // Parity, data bits and stop bits are shown together or not at all. The result is raw log text
    // and must be escaped by the caller.
    char com[16], path[256], baud[16], parity[8], data[8], stop[8];
    std::string out;
    if (xfact_field(text, length, "com", com, sizeof com)) out += std::string("COM ") + com;
    if (xfact_field(text, length, "path", path, sizeof path))
        out += (out.empty() ? "" : " (") + std::string(path) + (out.empty() ? "" : ")");
    if (xfact_field(text, length, "baud", baud, sizeof baud))
        out += (out.empty() ? "" : ", ") + std::string(baud) + " baud";
    if (xfact_field(text, length, "parity", parity, sizeof parity) &&
        xfact_field(text, length, "data-bits", data, sizeof data) &&
        xfact_field(text, length, "stop-bits", stop, sizeof stop))
        out += std::string(", parity ") + parity + ", " + data + " data bits, " + stop +
               (strcmp(stop, "1") == 0 ? " stop bit" : " stop bits");
    return out;
}

// The function a note names by the log's word for it (current-volume ...) and its letter.
static uint8_t function_letter(const char *name)
{
    // Gives 0 for a word that is not in the table. Callers use that as a plain test and show the
    // word itself, or leave the function out, when there is no letter for it.
    static const struct {
        const char *name;
        uint8_t letter;
    } functions[] = {{"current-volume", 'V'}, {"stored-totals", 'T'}, {"sale-info", 'S'},    {"price", 'P'},
                     {"load-total", 'L'},     {"reset-totals", 'R'},  {"meter-totals", 'M'}, {"flow-rate-values", 'F'},
                     {"status", 'Y'},         {"dispenser-type", 'O'}};
    for (const auto &f : functions)
        if (strcmp(f.name, name) == 0) return f.letter;
    return 0;
}

static std::string function_text(uint8_t letter)
{
    std::string out;
    words(&out, xfact_function_name(letter));
    return out + " (" + letter_text(letter) + ")";
}

// What the operator did, as the log's notes say: a row of the events and a mark on the timeline.
static void operator_action(double seconds, const char *word, const char *text, int32_t length)
{
    // Each word is matched together with the fields it needs, so a known word whose field is
    // missing falls through to the last branch and leaves no trace, just like a note that is not
    // the operator's. A new kind of note needs a branch here to show up.
    RptSession &s = rpt.session;
    char value[64], other[64];
    std::string what;
    const char *event = "Operator";
    if (strcmp(word, "start") == 0) {
        event = "Log started";
        what = escaped(serial_text(text, length));
        if (xfact_field(text, length, "device", value, sizeof value)) what += ", device " + escaped(device_text(value));
        if (xfact_field(text, length, "function", value, sizeof value) && function_letter(value))
            what += ", " + function_text(function_letter(value));
    } else if (strcmp(word, "function") == 0 && xfact_field(text, length, "function", value, sizeof value)) {
        uint8_t letter = function_letter(value);
        // L and R are sent once and not polled, so the row calls them a command and not a change
        // of function.
        int32_t oneShot = letter == 'L' || letter == 'R';
        event = oneShot ? "One-shot command" : "Function";
        what = letter ? function_text(letter) : escaped(value);
    } else if (strcmp(word, "dispenser-type") == 0 &&
               xfact_field(text, length, "dispenser-type", value, sizeof value)) {
        event = "One-shot command";
        what = function_text('O') + ": " + escaped(value);
    } else if (strcmp(word, "device") == 0 && xfact_field(text, length, "device", value, sizeof value)) {
        event = "Device";
        what = escaped(device_text(value));
    } else if (strcmp(word, "bank-increment") == 0 && xfact_field(text, length, "bank", value, sizeof value) &&
               xfact_field(text, length, "sale-group", other, sizeof other)) {
        event = "Bank";
        what = "bank " + escaped(value) + ", sale group " + escaped(other);
    } else if (strcmp(word, "sequence-numbers") == 0 &&
               xfact_field(text, length, "sequence-numbers", value, sizeof value)) {
        event = "Sequence numbers";
        what = strcmp(value, "yes") == 0 ? "on" : "off";
    } else if (strcmp(word, "settings") == 0) {
        event = "Serial settings";
        what = escaped(serial_text(text, length));
    } else if (strcmp(word, "start-serial-port") == 0) {
        event = "START SERIAL PORT";
        what = escaped(serial_text(text, length));
        if (xfact_field(text, length, "result", value, sizeof value)) what += ": " + escaped(value);
    } else if (strcmp(word, "scan-start") == 0) {
        event = "FIND DEVICE";
        what = "started on " + escaped(serial_text(text, length));
    } else if (strcmp(word, "scan-found") == 0 && xfact_field(text, length, "addr", value, sizeof value)) {
        event = "FIND DEVICE";
        what = "found address " + escaped(value) + " at " + escaped(serial_text(text, length));
        if (xfact_field(text, length, "reply", other, sizeof other)) what += " (" + escaped(other) + ")";
    } else if (strcmp(word, "scan-end") == 0 && xfact_field(text, length, "result", value, sizeof value)) {
        event = "FIND DEVICE";
        what = "ended, " + escaped(value);
        if (xfact_field(text, length, "found", value, sizeof value) &&
            xfact_field(text, length, "probes", other, sizeof other))
            what += ": " + escaped(value) + " found in " + escaped(other) + " probes";
    } else if (strcmp(word, "scan-use") == 0 && xfact_field(text, length, "addr", value, sizeof value)) {
        event = "FIND DEVICE: Use";
        what = "address " + escaped(value) + ", " + escaped(serial_text(text, length));
    } else {
        return;  // the line's own notes: not the operator's
    }
    if ((int32_t)s.actions.size() < RPT_MAX_ACTIONS) s.actions.push_back(seconds);
    // The text in what is already HTML: each branch escapes the values it took from the note, and
    // this line adds the cells around them without looking at them again.
    add_event(seconds, RPT_EV_OPERATOR, std::string("<td>") + event + "</td><td></td><td>" + what + "</td>");
}

// Called for each line of the capture. It finds where sessions begin, counts requests, follows
// which request is open so that discarded bytes reach the right address, and hands notes on to the
// line, summary and operator handling. The outcome of a request is left to take_exchange.
static void take_line(const CaprLine *line, const char *text, int32_t length, int32_t number, void *)
{
    RptSession &s = rpt.session;
    int32_t isStart = line->event == CAPR_NOTE && strcmp(line->word, "start") == 0;
    // A session starts at a start note, or at the very first line when the capture begins without
    // one. The old session must be finished before the new one begins, since begin_session clears
    // both the record and the statistics that its section is made from.
    if (isStart || !s.seen) {
        if (s.seen) end_session();
        begin_session(s.number + 1, line, text, length, isStart);
        rpt.session.firstLine = number;
    }
    RptSession &now = rpt.session;
    now.seen = 1;
    now.lastLine = number;
    // Moves forward only, so a line with an earlier clock cannot make the session shorter than
    // what it already covers.
    if (line->seconds > now.last) now.last = line->seconds;
    if (isStart) {
        // Only a tester's log has an operator whose start is worth a row; a simulator's start note
        // still opens the session.
        if (now.testerSide) operator_action(line->seconds, "start", text, length);
        return;
    }
    // The same exchange is seen from two ends: a tester sends the request and receives the reply,
    // a simulator the other way round. All the direction tests below follow from this.
    int32_t request = now.testerSide ? CAPR_TX : CAPR_RX;
    // A request whose check byte is bad is not counted and opens no exchange; it also leaves a
    // pending hand-made note waiting for the next good request.
    if (line->event == request && line->check != 0) {
        now.requestLines++;
        rpt.requestLines++;
        if (now.handPending) now.handLine = number;
        now.handPending = 0;
        // Counted at its line, as the program that wrote the log did: a request still open
        // when the run ended is among the requests.
        exstat_request(line->address, (uint8_t)line->command);
        // Bytes that were waiting when this request went out belong to its address. The count is
        // emptied right after, so they cannot be charged a second time.
        if (now.waitingDiscard) exstat_discarded(line->address, now.waitingDiscard);
        now.waitingDiscard = 0;
        now.openAddress = line->address;
        now.openLetter = (uint8_t)line->command;
        now.letters[(uint8_t)line->command]++;
        (line->sequence >= 0 ? now.withSequence : now.withoutSequence)++;
        bin_at(line->seconds)->requests++;
        return;
    }
    if (line->event == (now.testerSide ? CAPR_RX : CAPR_TX)) {
        // The simulator's reply line: the junk it sent before the reply is what a tester throws
        // away in the exchange, the bytes after it what the next request finds waiting.
        if (line->noiseBytes)
            exstat_discarded(now.openAddress >= 0 ? now.openAddress : line->address, line->noiseBytes);
        now.waitingDiscard = exstat_sum(now.waitingDiscard, line->afterBytes);
        bin_at(line->seconds)->discarded += line->noiseBytes + line->afterBytes;
    }
    // Closed after the noise has been charged above, since that step still needs the open address.
    // From here on discarded bytes wait for the next request.
    if (line->event == CAPR_TIMEOUT || line->event == (now.testerSide ? CAPR_RX : CAPR_TX)) now.openAddress = -1;
    // A time-out line with bytes means that a frame began and did not finish; the verdict tells
    // these apart from silence.
    if (line->event == CAPR_TIMEOUT && line->hasBytes && line->length > 0) now.partTimeouts++;
    switch (line->event) {
    case CAPR_SUMMARY: take_summary(text, length); return;
    case CAPR_NOISE:
        // Noise lines name no request, so their bytes go to a total of the session. It is added to
        // the discarded bytes wherever no summary gives that figure.
        now.noiseBytes = exstat_sum(now.noiseBytes, line->length);
        bin_at(line->seconds)->discarded += line->length;
        return;
    case CAPR_FAULT: {
        char kind[16];
        if (xfact_field(text, length, "kind", kind, sizeof kind) && strcmp(kind, "echo") == 0) {
            exstat_echo(line->address);
            bin_at(line->seconds)->echoes++;
        }
        return;
    }
    case CAPR_NOTE: break;
    default: return;
    }
    // From here the line is a note. Words about the line itself are handled one by one; everything
    // else goes to operator_action, which ignores what it does not know.
    const char *word = line->word;
    if (strcmp(word, "discarded") == 0 && line->count >= 0) {
        int64_t bytes = line->count;  // the capture reader took it only as a count that fits
        if (now.openAddress >= 0)
            exstat_discarded(now.openAddress, bytes);
        else
            now.waitingDiscard = exstat_sum(now.waitingDiscard, bytes);
        bin_at(line->seconds)->discarded += (double)bytes;
    } else if (strcmp(word, "echo") == 0) {
        exstat_echo(line->address);
        now.echoLines++;
        bin_at(line->seconds)->echoes++;
    } else if (strcmp(word, "line-down") == 0 || strcmp(word, "hangup") == 0 || strcmp(word, "line-closed") == 0 ||
               strcmp(word, "line-error") == 0) {
        line_down(line->seconds);
    } else if (strcmp(word, "line-up") == 0) {
        line_up(line->seconds, 0);
    } else if (strcmp(word, "unsent") == 0) {
        now.unsent++;
    } else if (strcmp(word, "hand-made") == 0) {
        now.handPending = 1;
    } else {
        operator_action(line->seconds, word, text, length);
    }
}

// ---- The page's parts -----------------------------------------------------------------------

// A number's text for the SVG: one decimal.
static std::string n1(double v)
{
    // A NaN or an infinity would print as a word and spoil the drawing, so it becomes 0.0.
    char text[32];
    snprintf(text, sizeof text, "%.1f", std::isfinite(v) ? v : 0.0);
    return text;
}

// A tick's figure: whole numbers with thousands separated, others to one decimal.
static std::string tick_text(double v)
{
    // The tolerance lets a value that is whole but for rounding, such as 2.9999999, print as 3. So
    // 1000 gives 1,000 and 2.5 stays 2.5.
    if (fabs(v - llround(v)) < 1e-6) return count_text(llround(v));
    char text[32];
    snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// The smallest step of 1, 2 or 5 times a power of ten that cuts span into at most parts.
static double nice_step(double span, int32_t parts)
{
    // For a span of 100 in at most 7 parts, raw is 14.3 and power is 10; 1 * 10 is too small and 2
    // * 10 is enough, so the step is 20. An empty or invalid span gives 1, which keeps the
    // callers' divisions away from zero. The last line is for rounding in the logarithm.
    if (!(span > 0)) return 1;
    double raw = span / parts;
    double power = pow(10, floor(log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

struct RptRow {
    std::string name;
    ExstatFigures figures;
};

// The statistics table: the columns of the statistics page (F2) and of the summary lines,
// from their one table (trace/stats_columns.h); the reply times under one heading.
static void stats_table(std::string *out, const std::vector<RptRow> &rows)
{
    // The heading has two rows: the counts span both, the reply times stand in the second under
    // one shared heading. They are gathered in two strings first, because the width of the shared
    // heading is known only after all columns have been seen.
    std::string counts, times;
    int32_t timeColumns = 0;
    for (int32_t n = 0; n < excol_count(); n++) {
        const ExcolColumn &c = excol_at(n);
        // The time since a good reply is the live page's: read later, a capture has no "now".
        if (c.format == EXCOL_AGE) continue;
        // Each heading carries its key in the summary lines, for whatever reads the page.
        std::string key = c.key ? " data-key=\"" + escaped(c.key) + "\"" : "";
        if (c.format == EXCOL_MS) {
            // "Min" under "Reply time, ms"; a count's heading spans both rows.
            times += "<th" + key + ">" + escaped(c.heading) + "</th>";
            timeColumns++;
        } else {
            counts += "<th rowspan=\"2\"" + key + ">" + escaped(c.heading) + "</th>";
        }
    }
    *out += "<p class=\"hint\">The table scrolls sideways.</p><div class=\"wide\"><table "
            "class=\"stats\"><thead><tr><th rowspan=\"2\">Addr</th>" +
            counts;
    if (timeColumns) add(out, "<th colspan=\"%d\">Reply time, ms</th>", (int)timeColumns);
    *out += "</tr><tr>" + times + "</tr></thead><tbody>";
    for (const RptRow &r : rows) {
        const ExstatFigures &f = r.figures;
        *out += r.name == "All" ? "<tr class=\"all\"><th>" : "<tr><th>";
        *out += r.name + "</th>";
        // The counts first, as their headings stand, then the reply times.
        for (int32_t pass = 0; pass < 2; pass++)
            for (int32_t n = 0; n < excol_count(); n++) {
                const ExcolColumn &c = excol_at(n);
                // Picks the columns of this pass: in pass 0 those that are not reply times, in
                // pass 1 the reply times. The same columns are skipped as in the heading, or the
                // cells would slide under the wrong ones.
                if (c.format == EXCOL_AGE || (c.format == EXCOL_MS) != (pass == 1)) continue;
                char text[EXCOL_TEXT_SIZE];
                excol_text(c, f, 1, -1, text, sizeof text);
                *out += std::string("<td>") + text + "</td>";
            }
        *out += "</tr>";
    }
    *out += "</tbody></table></div>";
}

// A text's width in the charts' font, near enough to keep labels inside their chart.
static double text_width(const std::string &text, double size)
{
    // Counts bytes at 0.62 of the font size each, so 12 characters at size 10 are taken as 74.4
    // wide. This holds for the plain ASCII labels of the charts.
    return (double)text.size() * size * 0.62;
}

// A label at x that stays inside 0..width: centred where it can be, else held at the edge.
static const char *anchor_within(double x, const std::string &text, double size, double width)
{
    // A margin of 2 is kept on both sides. The label is not moved: the anchor decides whether its
    // start, middle or end stands at x.
    double half = text_width(text, size) / 2;
    if (x - half < 2) return "start";
    if (x + half > width - 2) return "end";
    return "middle";
}

// The reply-time histogram of one address, with its median and 95th percentile marked.
static void histogram_svg(std::string *out, int32_t address, const ExstatFigures &f, int32_t id)
{
    // Static, so each call overwrites the bins of the one before. The address must still have its
    // histogram in the exchange statistics, which means that the chart has to be drawn before the
    // next session clears them.
    static uint32_t bins[EXSTAT_BINS];
    if (!exstat_histogram(address, bins, EXSTAT_BINS)) return;
    int64_t total = 0;
    for (uint32_t b : bins) total += b;
    if (total == 0) return;
    // The range: from the shortest to the longest, unless the longest lie far out (past three
    // times the span that holds 99 %): then to that span, the rest in one bar beyond it, labelled.
    double lo = 1e18, hi = 0, longest = 0;
    // The rank that 99 % of the replies reach: 990 of 1000. Below 100 replies the integer division
    // gives 0, so the rank is the total and the span covers every reply.
    int64_t seen = 0, rank = total - total / 100;
    for (int32_t b = 0; b < EXSTAT_BINS; b++) {
        if (!bins[b]) continue;
        double floor = exstat_bin_floor(b), end = floor + (b < EXSTAT_FINE_BINS ? 1 : EXSTAT_COARSE_MS);
        if (floor < lo) lo = floor;
        // While fewer than rank replies have been passed, hi follows the end of the current bin;
        // it stops at the bin that reaches the rank, whereas longest goes on to the last bin in
        // use.
        if (seen < rank) hi = end;
        longest = end;
        seen += bins[b];
    }
    // With lo 10 and hi 30, a longest of 65 is kept on the axis, as 55 is not over 3 * 20. A
    // longest of 200 is not, and its replies go to the extra bar. A tail of at most 20 ms past hi
    // is always taken in, so a very narrow span does not cast off its near neighbours.
    if (longest - lo <= 3 * (hi - lo) || longest - hi <= 20) hi = longest;
    double step = nice_step(hi - lo, 40);
    if (step < 1) step = 1;  // the bins are 1 ms at their finest
    // The axis starts on a whole step so that the bars have round limits. For lo 13 and hi 113 the
    // raw step is 2.5 and becomes 5, lo moves down to 10, and ceil(103 / 5) gives 21 bars.
    lo = floor(lo / step) * step;
    int32_t bars = (int32_t)ceil((hi - lo) / step);
    if (bars < 1) bars = 1;
    if (bars > 60) bars = 60;
    std::vector<int64_t> counts((size_t)bars, 0);
    int64_t beyond = 0;
    for (int32_t b = 0; b < EXSTAT_BINS; b++) {
        if (!bins[b]) continue;
        // A bin goes whole into the bar that holds its lower edge. What lies past the last bar is
        // added to beyond, so no reply is lost from the chart.
        int32_t i = (int32_t)((exstat_bin_floor(b) - lo) / step);
        if (i >= bars)
            beyond += bins[b];
        else
            counts[(size_t)(i < 0 ? 0 : i)] += bins[b];
    }
    // Starts at 1 so that the scale cannot be zero. The extra bar is included in the maximum, as
    // it is drawn on the same scale as the others.
    int64_t most = 1;
    for (int64_t c : counts) most = c > most ? c : most;
    if (beyond > most) most = beyond;
    // For a highest bar of 37 the raw step is 9.25 and becomes 10, which makes 4 ticks and a top
    // of 40. The step is at least 1 because a part of a reply means nothing.
    double yStep = nice_step((double)most, 4);
    if (yStep < 1) yStep = 1;
    int32_t yTicks = (int32_t)ceil((double)most / yStep);
    double yTop = yStep * yTicks;
    const double left = 52, right = 340, top = 30, bottom = 166, w = 360, h = 218;
    // The extra bar takes one and a half slots: a gap of half a slot, which shows that the axis is
    // broken there, and the bar itself.
    double slots = bars + (beyond ? 1.5 : 0);
    double bw = (right - left) / slots;
    auto xOf = [&](double ms) { return left + (ms - lo) / step * bw; };
    auto yOf = [&](double c) { return bottom - c / yTop * (bottom - top); };
    add(out, "<svg class=\"chart\" id=\"hist-%d\" viewBox=\"0 0 %.0f %.0f\" role=\"img\">", (int)id, w, h);
    *out += "<title>Reply times at address " + address_text(address) + "</title>";
    // Legend.
    add(out, "<rect x=\"%.0f\" y=\"6\" width=\"10\" height=\"10\" class=\"bar\"/>", left);
    add(out, "<text x=\"%.0f\" y=\"15\" class=\"legend\">replies per %s ms</text>", left + 14, ms_text(step).c_str());
    double limit = lo + bars * step;
    add(out, "<line x1=\"%.0f\" y1=\"11\" x2=\"%.0f\" y2=\"11\" class=\"median\"/>", left + 150, left + 166);
    add(out, "<text x=\"%.0f\" y=\"15\" class=\"legend\">median</text>", left + 170);
    add(out, "<line x1=\"%.0f\" y1=\"11\" x2=\"%.0f\" y2=\"11\" class=\"p95\"/>", left + 216, left + 232);
    add(out, "<text x=\"%.0f\" y=\"15\" class=\"legend\">p95</text>", left + 236);
    // Axes with their ticks.
    for (int32_t i = 0; i <= yTicks; i++) {
        double c = yStep * i, y = yOf(c);
        add(out, "<line x1=\"%.0f\" y1=\"%s\" x2=\"%.0f\" y2=\"%s\" class=\"grid\"/>", left, n1(y).c_str(), right,
            n1(y).c_str());
        add(out, "<text x=\"%.0f\" y=\"%s\" class=\"tick\" text-anchor=\"end\">%s</text>", left - 4, n1(y + 3).c_str(),
            count_text((int64_t)c).c_str());
    }
    for (int32_t i = 0; i < bars; i++) {
        if (!counts[(size_t)i]) continue;
        double y = yOf((double)counts[(size_t)i]);
        // One unit is taken off a bar's width as a gap to the next, but only when the bar is wider
        // than 2, so that thin ones do not vanish.
        add(out, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" class=\"bar\"/>", n1(xOf(lo + i * step)).c_str(),
            n1(y).c_str(), n1(bw > 2 ? bw - 1 : bw).c_str(), n1(bottom - y).c_str());
    }
    if (beyond) {
        double x = left + (bars + 0.5) * bw, y = yOf((double)beyond);
        add(out, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" class=\"bar beyond\"/>", n1(x).c_str(),
            n1(y).c_str(), n1(bw).c_str(), n1(bottom - y).c_str());
        // The bar beyond the axis: its count above it, its limit under it.
        add(out, "<text x=\"%s\" y=\"%s\" class=\"tick\" text-anchor=\"middle\">%s</text>", n1(x + bw / 2).c_str(),
            n1(y - 3).c_str(), count_text(beyond).c_str());
        std::string over = "over " + ms_text(limit);
        add(out, "<text x=\"%s\" y=\"%.0f\" class=\"tick beyond-label\" text-anchor=\"%s\">%s</text>",
            n1(x + bw / 2).c_str(), bottom + 28, anchor_within(x + bw / 2, over, 10, w), over.c_str());
    }
    double xStep = nice_step(bars * step, 5);
    double firstTick = ceil(lo / xStep) * xStep;
    // The small addition keeps a last tick that rounding would push just under a whole number.
    // With lo 10, 21 bars of 5 and a tick step of 50, the first tick is 50 and the axis ends at
    // 115, so the ticks are 50 and 100.
    int32_t xTicks = (int32_t)floor((lo + bars * step - firstTick) / xStep + 1e-9);
    for (int32_t k = 0; k <= xTicks && k <= 20; k++) {
        double ms = firstTick + k * xStep;
        double x = xOf(ms);
        add(out, "<line x1=\"%s\" y1=\"%.0f\" x2=\"%s\" y2=\"%.0f\" class=\"axis\"/>", n1(x).c_str(), bottom,
            n1(x).c_str(), bottom + 4);
        add(out, "<text x=\"%s\" y=\"%.0f\" class=\"tick\" text-anchor=\"%s\">%s</text>", n1(x).c_str(), bottom + 15,
            anchor_within(x, ms_text(ms), 10, w), ms_text(ms).c_str());
    }
    add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"axis\"/>", left, bottom, right, bottom);
    add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"axis\"/>", left, top, left, bottom);
    add(out, "<text x=\"%.0f\" y=\"%.0f\" class=\"label\" text-anchor=\"middle\">reply time, ms</text>",
        (left + right) / 2 - (beyond ? 30 : 0), bottom + 42);
    add(out,
        "<text x=\"12\" y=\"%.0f\" class=\"label\" text-anchor=\"middle\" transform=\"rotate(-90 12 %.0f)\">"
        "replies per %s ms</text>",
        (top + bottom) / 2, (top + bottom) / 2, ms_text(step).c_str());
    // The marks, from the table's figures, where they fall inside the chart.
    struct {
        double ms;
        const char *kind;
        const char *name;
    } marks[] = {{f.medianMs, "median", "median"}, {f.p95Ms, "p95", "p95"}};
    int32_t k = 0;
    for (auto &m : marks) {
        // Half a millisecond is added to put the mark in the middle of its 1 ms bin and not on the
        // edge between two bars.
        double x = xOf(m.ms + 0.5);
        // A figure past the axis is marked at the middle of the extra bar, which begins half a
        // slot after the last bar and is one slot wide, hence bars + 1.
        if (m.ms >= lo + bars * step && beyond) x = left + (bars + 1) * bw;
        if (f.timed <= 0 || x < left || x > right) continue;
        add(out, "<line x1=\"%s\" y1=\"%.0f\" x2=\"%s\" y2=\"%.0f\" class=\"%s\"/>", n1(x).c_str(), top, n1(x).c_str(),
            bottom, m.kind);
        // Its label beside it, on the side where it fits.
        std::string label = std::string(m.name) + " " + ms_text(m.ms) + " ms";
        int32_t fits = x + 3 + text_width(label, 10) <= w - 2;
        // Each mark drawn puts its label 11 units lower than the one before, so the two stay
        // readable even when median and p95 fall on the same place.
        add(out, "<text x=\"%s\" y=\"%.0f\" class=\"mark\" text-anchor=\"%s\">%s</text>",
            n1(fits ? x + 3 : x - 3).c_str(), top + 10 + 11 * k, fits ? "start" : "end", label.c_str());
        k++;
    }
    *out += "</svg>";
}

// The width of a timeline bin as the axis titles say it: "2 s", "1 min 04 s".
static std::string bin_text(double seconds)
{
    // Widths up to 32 s are whole seconds and print as such, "32 s" and not "32.0 s"; from 64 s on
    // the duration form is used, "1 min 04 s".
    if (seconds < 60 && fabs(seconds - llround(seconds)) < 1e-9) return ms_text(seconds) + " s";
    return duration_text(seconds);
}

struct RptSeries {
    const char *name;
    const char *kind;  // its class: line style or marker
    double RptBin::*field;
};

// The session's timeline, counts per bin (the bin's width in each panel's title): requests,
// time-outs on a scale of their own, the rarer faults as marks, the bytes thrown away as
// bars; one shaded span per line-down across the panels, and the operator's actions marked.
static void timeline_svg(std::string *out, int32_t id)
{
    // Reads the finished session: the caller must have closed the last line-down and called
    // bins_cover for the session's full length, or the end of the session would lie outside the
    // bins.
    const RptSession &s = rpt.session;
    double span = s.last - s.first;
    if (!(span > 0)) span = 1;
    int32_t last = bin_index(span);
    // Only the bins up to the last line's are drawn, so a short session fills the width and does
    // not crowd at the left.
    int32_t used = last < RPT_BINS ? last + 1 : RPT_BINS;
    const double left = 64, right = 704, w = 720, h = 408;
    // fields names the counts that share the panel's scale. most and scale start at 0 and are
    // filled in by the loop over the panels further down, before anything is placed by them.
    struct Panel {
        double top, bottom;
        const char *unit;
        std::initializer_list<double RptBin::*> fields;
        double most, scale;
    } panels[] = {{52, 136, "requests", {&RptBin::requests}, 0, 0},
                  {160, 212, "time-outs", {&RptBin::timeouts}, 0, 0},
                  {236,
                   288,
                   "bad check bytes, echoes and refusals",
                   {&RptBin::checkBad, &RptBin::echoes, &RptBin::refusals},
                   0,
                   0},
                  {312, 352, "bytes discarded", {&RptBin::discarded}, 0, 0}};
    const int32_t panelCount = 4;
    double aTop = panels[0].top, cBottom = panels[panelCount - 1].bottom;
    // Units of the drawing per second. It is based on whole bins and not on the exact length, so
    // the right edge is the end of the last bin.
    double xScale = (right - left) / (used * s.binWidth);
    auto xOf = [&](double t) { return left + t * xScale; };
    add(out, "<svg class=\"chart timeline\" id=\"timeline-%d\" viewBox=\"0 0 %.0f %.0f\" role=\"img\">", (int)id, w, h);
    *out += "<title>Timeline of the session</title>";
    add(out,
        "<defs><pattern id=\"down-%d\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
        "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" class=\"downfill\"/>"
        "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" class=\"hatch\"/></pattern></defs>",
        (int)id);
    // Legend, two rows of four.
    struct {
        const char *name;
        const char *kind;
        int32_t marker;
    } legend[] = {{"requests", "s-exchanges", 0}, {"time-outs", "s-timeouts", 0},      {"bad check bytes", "m-bad", 1},
                  {"echoes", "m-echo", 2},        {"refusals", "m-refusal", 3},        {"discarded bytes", "bar", 4},
                  {"line down", "", 5},           {"operator's action", "m-action", 6}};
    for (int32_t i = 0; i < 8; i++) {
        int32_t row = i / 4;  // four to a row
        // Entry 6, the line-down, gets row 1 and column 2: x = 64 + 2 * 160 = 384 and y = 26.
        double x = left + (i % 4) * 160, y = 10 + row * 16;
        const char *kind = legend[i].kind;
        switch (legend[i].marker) {
        case 0:
            add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"%s\"/>", x, y, x + 18, y, kind);
            break;
        case 1: add(out, "<circle cx=\"%.0f\" cy=\"%.0f\" r=\"3.5\" class=\"%s\"/>", x + 9, y, kind); break;
        case 2:
            add(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"7\" height=\"7\" class=\"%s\"/>", x + 5.5, y - 3.5, kind);
            break;
        case 3:
            add(out, "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fZ\" class=\"%s\"/>", x + 9, y - 4.5, x + 13.5, y + 3.5,
                x + 4.5, y + 3.5, kind);
            break;
        case 4:
            add(out, "<rect x=\"%.0f\" y=\"%.0f\" width=\"14\" height=\"8\" class=\"%s\"/>", x + 2, y - 4, kind);
            break;
        case 5:
            add(out, "<rect x=\"%.0f\" y=\"%.0f\" width=\"18\" height=\"10\" fill=\"url(#down-%d)\" class=\"down\"/>",
                x, y - 5, (int)id);
            break;
        default:
            add(out, "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fZ\" class=\"%s\"/>", x + 4.5, y - 4, x + 13.5, y - 4,
                x + 9, y + 4, kind);
        }
        add(out, "<text x=\"%.0f\" y=\"%.0f\" class=\"legend\">%s</text>", x + 24, y + 4, legend[i].name);
    }
    // One shaded span per line-down, through every panel.
    for (const RptSpan &d : s.downs) {
        double x = xOf(d.from - s.first), width = (d.to - d.from) * xScale;
        // The span is cut to the chart and kept at least 2 wide, because an outage of a second in
        // a session of days would be too thin to see. The negated comparisons also catch a NaN.
        if (!(x >= left)) x = left;
        if (!(width >= 2)) width = 2;
        if (x + width > right) width = right - x > 2 ? right - x : 2;
        add(out, "<rect x=\"%s\" y=\"%.0f\" width=\"%s\" height=\"%.0f\" fill=\"url(#down-%d)\" class=\"down\">",
            n1(x).c_str(), aTop, n1(width).c_str(), cBottom - aTop, (int)id);
        *out += "<title>line down " + time_text(d.from, 0) + " to " + time_text(d.to, 0) + "</title></rect>";
    }
    // Each panel: its frame, its y ticks and its title with the bin's width.
    std::string per = " per " + bin_text(s.binWidth);
    for (Panel &p : panels) {
        for (int32_t i = 0; i < used; i++)
            for (auto f : p.fields) p.most = s.bins[i].*f > p.most ? s.bins[i].*f : p.most;
        double m = p.most > 0 ? p.most : 1;
        // The tall first panel may have four parts, the low ones two. A maximum of 37 gives a step
        // of 10 and a scale of 40 in the first, a step of 20 and the same scale in the others.
        double step = nice_step(m, p.bottom - p.top > 60 ? 4 : 2);
        if (step < 1) step = 1;  // counts
        p.scale = step * ceil(m / step);
        int32_t ticks = (int32_t)lround(p.scale / step);
        for (int32_t t = 0; t <= ticks; t++) {
            double y = p.bottom - (p.bottom - p.top) * t / ticks;
            add(out, "<line x1=\"%.0f\" y1=\"%s\" x2=\"%.0f\" y2=\"%s\" class=\"grid\"/>", left, n1(y).c_str(), right,
                n1(y).c_str());
            add(out, "<text x=\"%.0f\" y=\"%s\" class=\"tick\" text-anchor=\"end\">%s</text>", left - 4,
                n1(y + 3).c_str(), tick_text(step * t).c_str());
        }
        add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"axis\"/>", left, p.top, left, p.bottom);
        add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"axis\"/>", left, p.bottom, right,
            p.bottom);
        add(out, "<text x=\"%.0f\" y=\"%.0f\" class=\"label\">%s%s</text>", left + 4, p.top - 6, p.unit, per.c_str());
    }
    // Turns a count into a height in panel p. It divides by the scale, so it can be used only
    // after the loop above has set one; an empty panel has a scale of 1 there.
    auto yOf = [&](int32_t p, double v) {
        return panels[p].bottom - v / panels[p].scale * (panels[p].bottom - panels[p].top);
    };
    // Requests and time-outs: a line each, in panels of their own.
    RptSeries lines[] = {{"requests", "s-exchanges", &RptBin::requests},
                         {"time-outs", "s-timeouts", &RptBin::timeouts}};
    for (int32_t k = 0; k < 2; k++) {
        add(out, "<polyline class=\"%s\" points=\"", lines[k].kind);
        // Empty bins get a point too, at the bottom of the panel, so a pause shows as a drop to
        // zero and not as a straight line across it.
        for (int32_t i = 0; i < used; i++) {
            double x = xOf((i + 0.5) * s.binWidth);
            add(out, "%s%s,%s", i ? " " : "", n1(x).c_str(), n1(yOf(k, s.bins[i].*lines[k].field)).c_str());
        }
        *out += "\"/>";
    }
    // The rarer faults: a mark per bin where any came, side by side.
    RptSeries marks[] = {{"bad", "m-bad", &RptBin::checkBad},
                         {"echo", "m-echo", &RptBin::echoes},
                         {"refusal", "m-refusal", &RptBin::refusals}};
    for (int32_t k = 0; k < 3; k++) {
        for (int32_t i = 0; i < used; i++) {
            double v = s.bins[i].*marks[k].field;
            if (v <= 0) continue;
            // The three kinds are set 4 units left, at and 4 units right of the bin's middle, so
            // that marks of equal height in one bin do not cover each other. Panel 2 is theirs,
            // and its scale covers all three.
            double x = xOf((i + 0.5) * s.binWidth) + (k - 1) * 4, y = yOf(2, v);
            if (k == 0)
                add(out, "<circle cx=\"%s\" cy=\"%s\" r=\"3.5\" class=\"m-bad\"/>", n1(x).c_str(), n1(y).c_str());
            else if (k == 1)
                add(out, "<rect x=\"%s\" y=\"%s\" width=\"7\" height=\"7\" class=\"m-echo\"/>", n1(x - 3.5).c_str(),
                    n1(y - 3.5).c_str());
            else
                add(out, "<path d=\"M%s %sL%s %sL%s %sZ\" class=\"m-refusal\"/>", n1(x).c_str(), n1(y - 4.5).c_str(),
                    n1(x + 4.5).c_str(), n1(y + 3.5).c_str(), n1(x - 4.5).c_str(), n1(y + 3.5).c_str());
        }
    }
    // Bytes discarded: bars.
    double barWidth = s.binWidth * xScale;
    for (int32_t i = 0; i < used; i++) {
        double v = s.bins[i].discarded;
        if (v <= 0) continue;
        double y = yOf(3, v);
        add(out, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" class=\"bar\"/>",
            n1(xOf(i * s.binWidth) + (barWidth > 3 ? 0.5 : 0)).c_str(), n1(y).c_str(),
            n1(barWidth > 3 ? barWidth - 1 : barWidth).c_str(), n1(cBottom - y).c_str());
    }
    // The operator's actions: a mark above the requests and a dotted line through the panels.
    for (double t : s.actions) {
        double x = xOf(t - s.first);
        if (!(x >= left && x <= right)) continue;
        add(out, "<line x1=\"%s\" y1=\"%.0f\" x2=\"%s\" y2=\"%.0f\" class=\"action\"/>", n1(x).c_str(), aTop,
            n1(x).c_str(), cBottom);
        add(out,
            "<path d=\"M%s %.0fL%s %.0fL%s %.0fZ\" class=\"m-action\"><title>operator's action at %s</title></path>",
            n1(x - 4.5).c_str(), aTop - 4, n1(x + 4.5).c_str(), aTop - 4, n1(x).c_str(), aTop + 4,
            time_text(t, 0).c_str());
    }
    // The time axis: the wall clock where the session gives it, else the time since its start.
    double total = used * s.binWidth;
    static const double steps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                   600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    double step = steps[sizeof steps / sizeof steps[0] - 1];
    // The steps are ones that read well on a clock, which nice_step would not give. For 100 s, 10
    // is too fine (10 parts) and 15 fits (6.7 parts), so the ticks stand at 0, 15 and so on to 90.
    // More than seven days goes to nice_step.
    for (double candidate : steps)
        if (total / candidate <= 7) {
            step = candidate;
            break;
        }
    if (total / step > 7) step = nice_step(total, 7);
    int32_t tTicks = (int32_t)floor(total / step + 1e-9);
    for (int32_t k = 0; k <= tTicks && k <= 20; k++) {
        // Ticks are counted from the session's first line, so with a wall clock they show its time
        // plus whole steps and need not fall on round minutes.
        double t = k * step;
        double x = xOf(t);
        add(out, "<line x1=\"%s\" y1=\"%.0f\" x2=\"%s\" y2=\"%.0f\" class=\"axis\"/>", n1(x).c_str(), cBottom,
            n1(x).c_str(), cBottom + 4);
        std::string label;
        char clock[64];
        if (s.stamp[0] && xfact_clock(s.stamp, s.first + t, 0, clock, sizeof clock))
            label = std::string(clock + 11, step < 60 ? 8 : 5);
        else
            label = step < 60 ? ms_text(t) + " s" : ms_text(t / 60) + " min";
        add(out, "<text x=\"%s\" y=\"%.0f\" class=\"tick\" text-anchor=\"%s\">%s</text>", n1(x).c_str(), cBottom + 16,
            anchor_within(x, label, 10, w), label.c_str());
    }
    add(out, "<text x=\"%.0f\" y=\"%.0f\" class=\"label\" text-anchor=\"middle\">%s; each bin %s</text>",
        (left + right) / 2, h - 14, s.stamp[0] ? "wall clock" : "time since the session's start",
        bin_text(s.binWidth).c_str());
    *out += "</svg>";
}

// The last replies per function, address and screen's worth of pumps.
static void screens_html(std::string *out)
{
    // Draws what keep_last_reply gathered, one figure per function, address and group of pumps, in
    // the order of the letters in the loop and not in order of time.
    const RptSession &s = rpt.session;
    if (s.lastReplies.empty()) return;
    *out += "<h3>Last replies, as the tester's screen showed them</h3>";
    int32_t shown = 0, notShown = 0;
    static uint8_t cells[RPT_ROWS][RPT_COLUMNS], stale[RPT_ROWS][RPT_COLUMNS];
    int32_t anyStale = 0;
    for (const char *letter = "VTSPMFY"; *letter; letter++) {
        for (int32_t address = 0; address < RPT_ADDRESSES; address++) {
            // A sale takes more room per pump, so an S screen holds 4 pumps and the others 8.
            // RPT_STATUSES divides evenly by both, and so each pump falls in exactly one group.
            int32_t perScreen = *letter == 'S' ? 4 : 8;
            for (int32_t group = 0; group < RPT_STATUSES / perScreen; group++) {
                uint32_t base = (uint32_t)(uint8_t)*letter << 16 | (uint32_t)address << 8;
                // The range of keys for one screen: for V (0x56) at address 3 and the second group
                // of 8 it runs from 0x560308 up to but not including 0x560310. An empty range
                // draws nothing.
                auto begin = s.lastReplies.lower_bound(base + (uint32_t)(group * perScreen));
                auto end = s.lastReplies.lower_bound(base + (uint32_t)((group + 1) * perScreen));
                if (begin == end) continue;
                if (shown >= RPT_MAX_SCREENS) {
                    notShown++;
                    continue;
                }
                shown++;
                double latest = 0;
                for (auto i = begin; i != end; ++i) latest = i->second.seconds > latest ? i->second.seconds : latest;
                *out += "<figure class=\"screen\"><figcaption>";
                words(out, xfact_function_name((uint8_t)*letter));
                add(out, " (%c) at address %02d, P# %02d-%02d: the last reply of each pump, the latest at ", *letter,
                    (int)address, (int)(group * perScreen + 1), (int)((group + 1) * perScreen));
                *out += time_text(latest, 0) + "</figcaption><pre>";
                if (rpt.draw) {
                    // The arrays are shared by all screens and must be emptied for each, or a pump
                    // without a reply would show cells from the figure before. A cell left at 0 is
                    // one that the callback did not write, and it is shown as a space.
                    memset(cells, 0, sizeof cells);
                    memset(stale, 0, sizeof stale);
                    // Every pump of the group is drawn into the same cells, each call adding its
                    // own, so the callback must not clear what it finds there.
                    for (auto i = begin; i != end; ++i) {
                        const RptLastReply &r = i->second;
                        rpt.draw((uint8_t)*letter, (int32_t)(i->first & 0xFF), r.reply.data(), (int32_t)r.reply.size(),
                                 r.useSequence, r.statuses, r.timedOut, cells, stale);
                    }
                    // The last row that shows anything. Blank rows under it are left out, blank
                    // rows between others are kept so that the layout stays as on the screen.
                    int32_t last = 0;
                    for (int32_t row = 0; row < RPT_ROWS; row++)
                        for (int32_t c = 0; c < RPT_COLUMNS; c++)
                            if (cells[row][c] != 0 && cells[row][c] != ' ') last = row;
                    for (int32_t row = 0; row <= last; row++) {
                        // Stale cells (a pump that stopped answering) grey, as the screen draws them.
                        int32_t dim = 0;
                        for (int32_t c = 0; c < RPT_COLUMNS; c++) {
                            // A tag is written only where the state changes along the row. One
                            // that is still open at the end of the row is closed there, so each
                            // line of the figure is complete in itself.
                            if (stale[row][c] != dim) {
                                *out += stale[row][c] ? "<span class=\"stale\">" : "</span>";
                                dim = stale[row][c];
                                anyStale = 1;
                            }
                            uint8_t b = cells[row][c];
                            if (b == 0)
                                *out += ' ';
                            else
                                frame_text(out, &b, 1);
                        }
                        if (dim) *out += "</span>";
                        *out += '\n';
                    }
                } else {
                    // Without a callback that draws screens the replies are listed as text, one
                    // line per pump.
                    for (auto i = begin; i != end; ++i) {
                        add(out, "P# %02d ", (int)(i->first & 0xFF) + 1);
                        frame_text(out, i->second.reply.data(), i->second.reply.size());
                        *out += '\n';
                    }
                }
                *out += "</pre></figure>";
            }
        }
    }
    if (anyStale)
        *out += "<p class=\"note\">Grey: the last values of a pump whose request timed out after them, marked "
                "stale as the tester's screen marks them.</p>";
    if (notShown) add(out, "<p class=\"note\">%s more screens not shown.</p>", count_text(notShown).c_str());
    if (s.repliesNotKept)
        add(out, "<p class=\"note\">Replies of %s more pumps not kept.</p>", count_text(s.repliesNotKept).c_str());
}

// Empty both for a missing field and for a session without a start note, which lets callers join
// fields without asking why one is absent. The value is raw log text.
static std::string start_field(const char *key)
{
    const RptSession &s = rpt.session;
    char value[256];
    if (!s.hasStart || !xfact_field(s.start.data(), (int32_t)s.start.size(), key, value, sizeof value)) return "";
    return value;
}

// An empty value leaves out the whole row, so callers pass what they have without testing it
// first. The value is taken as HTML, while the name is escaped here.
static void fact(std::string *out, const char *name, const std::string &html)
{
    if (html.empty()) return;
    *out += "<tr><th>";
    words(out, name);
    *out += "</th><td>" + html + "</td></tr>";
}

static std::string escaped(const std::string &text)
{
    std::string out;
    log_text(&out, text.data(), text.size());
    return out;
}

static void facts_html(std::string *out, const std::vector<RptRow> &rows)
{
    const RptSession &s = rpt.session;
    *out += "<div class=\"wide\"><table class=\"facts\"><tbody>";
    std::string program = start_field("program"), monitor = start_field("monitor");
    // A start note that names no program is taken for the simulator's, and its monitor field tells
    // the two ways of running it apart. A session without any start note gets no program row.
    if (program.empty() && s.hasStart) program = monitor.empty() ? "ventra-sim" : "ventra-sim, line monitor";
    if (!start_field("version").empty()) program += " " + start_field("version");
    fact(out, "Program", escaped(program));
    std::string from = s.stamp[0] ? time_text(s.first, 1) : "";
    std::string to = s.stamp[0] ? time_text(s.last, 1) : "";
    if (s.stamp[0]) {
        // Date and time take the first 19 characters of the stamp; what follows, if anything, is
        // the offset from UTC and is shown once beside the start.
        std::string zone = std::string(s.stamp).size() > 19 ? std::string(s.stamp).substr(19) : "";
        fact(out, "Start", escaped(from + (zone.empty() ? "" : " (UTC" + zone + ")")));
        fact(out, "End", escaped(to));
    }
    fact(out, "Duration", duration_text(s.last - s.first));
    std::string port;
    // The Windows program's path is the port's name: COM1, not "COM 1, COM1".
    if (!start_field("com").empty() && start_field("path") != "COM" + start_field("com"))
        port = "COM " + start_field("com") + ", ";
    port += !monitor.empty() ? monitor : start_field("path");
    fact(out, "Port", escaped(port));
    std::string settings;
    if (!start_field("baud").empty()) settings = start_field("baud") + " baud";
    if (!start_field("data-bits").empty())
        settings += ", " + start_field("data-bits") + " data bits, parity " + start_field("parity") + ", " +
                    start_field("stop-bits") + " stop bits";
    fact(out, "Line settings", escaped(settings));
    if (!start_field("device").empty()) {
        fact(out, "Device", escaped(device_text(start_field("device"))));
    }
    std::string functions;
    // The summary's order of letters first, then any other byte a request carried.
    std::string order = exstatLetters;
    // Zero needs its own test: strchr finds the terminating zero of any string, so without it the
    // letter 0 would count as listed and its requests would be missing from the row.
    for (int32_t c = 0; c < 256; c++)
        if (c == 0 || !strchr(exstatLetters, c)) order += (char)c;
    for (unsigned char c : order) {
        if (!s.letters[c]) continue;
        if (!functions.empty()) functions += "; ";
        std::string name;
        words(&name, xfact_function_name((uint8_t)c));
        functions +=
            (name.empty() ? "letter" : name) + " (" + letter_text((uint8_t)c) + ") " + count_text(s.letters[c]);
    }
    fact(out, "Functions polled", functions.empty() ? "none" : functions);
    // Three cases: no request carried a sequence character, all did, or some did, and then the
    // share is given. With no request at all there is nothing to judge by, and the start note's
    // setting is used.
    std::string sequence = s.withSequence == 0 ? "off" : s.withoutSequence == 0 ? "on" : "";
    if (sequence.empty())
        sequence = "on for " + count_text(s.withSequence) + " of " + count_text(s.withSequence + s.withoutSequence) +
                   " requests";
    if (s.withSequence + s.withoutSequence == 0) sequence = escaped(start_field("sequence-numbers"));
    fact(out, "Sequence numbers", sequence);
    if (s.unsent) fact(out, "Not sent", count_text(s.unsent) + " requests the line did not take whole (it was down)");
    ExstatFigures all = ExstatFigures();
    if (!rows.empty()) all = rows.back().figures;
    int64_t discarded = s.hasSummaryDiscarded ? s.summaryDiscarded : 0;
    // Without a summary the figure is put together from the bytes charged to addresses or to none
    // and the bytes of the noise lines, which the statistics do not know about.
    if (!s.hasSummaryDiscarded) {
        ExstatFigures f;
        exstat_figures(EXSTAT_OVERALL, &f);
        discarded = exstat_sum(f.discarded, s.noiseBytes);
    }
    if (discarded) fact(out, "Bytes discarded", count_text(discarded));
    if (s.refusals) fact(out, "Refusals", count_text(s.refusals));
    std::string lines;
    add(&lines, "%s to %s", count_text(s.firstLine).c_str(), count_text(s.lastLine).c_str());
    fact(out, "Lines of the capture", lines);
    *out += "</tbody></table></div>";
}

static std::string percent_text(int64_t part, int64_t whole)
{
    char percent[16];
    snprintf(percent, sizeof percent, "%.1f", whole ? 100.0 * (double)part / (double)whole : 0.0);
    // Rounding must not claim more than the counts do: 9999 of 10000 would print as 100.0 and 1 of
    // 10000 as 0.0, so they are shown as 99.9 and 0.1. The bare ends are kept for all and for
    // none.
    if (strcmp(percent, "100.0") == 0 && part < whole) snprintf(percent, sizeof percent, "99.9");
    if (strcmp(percent, "0.0") == 0 && part > 0) snprintf(percent, sizeof percent, "0.1");
    return std::string(percent) + " %";
}

static std::string plural(int64_t n, const char *one, const char *many)
{
    return count_text(n) + " " + (n == 1 ? one : many);
}

// The counts of an address's pumps together.
static RptPump address_counts(int32_t address)
{
    // Adds up every key from address * 128 to the last before the next address, and so includes
    // the hand-made requests and those without a pump.
    RptPump sum = RptPump();
    const auto &pumps = rpt.session.pumps;
    for (auto i = pumps.lower_bound(address * RPT_PUMP_KEYS);
         i != pumps.end() && i->first < (address + 1) * RPT_PUMP_KEYS; ++i) {
        sum.requests += i->second.requests;
        sum.good += i->second.good;
        sum.refused += i->second.refused;
        sum.timeouts += i->second.timeouts;
        sum.checkBad += i->second.checkBad;
    }
    return sum;
}

// A pump that answered only with refusals: not fitted at this address, or the wrong pair.
static int32_t refused_always(const RptPump &p)
{
    // Decided by good replies alone: one of them is enough to move the pump to refused_sometimes.
    // Time-outs beside the refusals make no difference.
    return p.refused > 0 && p.good == 0;
}

static std::string pump_name(int32_t pump)
{
    char text[32];
    if (pump == RPT_WHOLE) return "requests without a pump";
    if (pump == RPT_HAND) return "hand-made requests";
    snprintf(text, sizeof text, "P# %02d", (int)pump + 1);
    return text;
}

// Runs of pumps of one address that belong together ("P# 13-16"): each run's first and last.
struct RptPumpRange {
    int32_t first, last;
};

// Walks the address's keys in rising order and lengthens the last range while the pump numbers
// follow on. Indexes 12 to 15 give one range from 12 to 15, "P# 13-16"; a pump between them that
// does not belong, or has no requests, starts a new one.
static std::vector<RptPumpRange> pump_ranges(int32_t address, int32_t (*belongs)(const RptPump &))
{
    std::vector<RptPumpRange> ranges;
    const auto &pumps = rpt.session.pumps;
    for (auto i = pumps.lower_bound(address * RPT_PUMP_KEYS);
         i != pumps.end() && i->first < (address + 1) * RPT_PUMP_KEYS; ++i) {
        int32_t pump = i->first % RPT_PUMP_KEYS;
        // An operator's trial says nothing about whether a pump is fitted, so hand-made requests
        // are kept out of the verdict here.
        if (pump == RPT_HAND || !belongs(i->second)) continue;
        // The last test keeps the key for requests without a pump from being joined to a range of
        // real pumps.
        if (!ranges.empty() && ranges.back().last == pump - 1 && pump < RPT_HAND)
            ranges.back().last = pump;
        else
            ranges.push_back(RptPumpRange{pump, pump});
    }
    return ranges;
}

static std::string range_text(const RptPumpRange &r)
{
    if (r.first >= RPT_HAND) return pump_name(r.first);
    char text[32];
    if (r.last > r.first)
        snprintf(text, sizeof text, "P# %02d-%02d", (int)r.first + 1, (int)r.last + 1);
    else
        snprintf(text, sizeof text, "P# %02d", (int)r.first + 1);
    return text;
}

static int32_t refused_sometimes(const RptPump &p)
{
    return p.refused > 0 && !refused_always(p);
}

// The verdict, sentence by sentence: the device's addresses (good replies only), the pumps
// refused, the time-outs, the line's quality, the line-downs. short_out: its first sentence
// and the line-downs, for the list of sessions.
static std::string verdict_html(const std::vector<RptRow> &rows, std::string *short_out)
{
    // Expects the rows from table_rows, whose last one is the row for all; rows.back() is read
    // further down without a test. The address rows are told apart from the two special ones by
    // name.
    const RptSession &s = rpt.session;
    std::vector<std::string> sentences;
    std::vector<const RptRow *> addresses;
    for (const RptRow &r : rows)
        if (r.name != "All" && r.name != "--") addresses.push_back(&r);
    if (s.exchanges == 0 && (rows.empty() || rows.back().figures.requests == 0)) {
        *short_out = "No exchange in this session: no request got an outcome.";
        return "<p class=\"verdict\">" + *short_out + "</p>";
    }
    // Good replies per address, the addresses of one device together.
    std::string answers;
    int32_t listed = 0, device = -1;
    for (const RptRow *r : addresses) {
        if (listed == 6) {
            answers += "; " + plural((int64_t)(addresses.size() - 6), "more address", "more addresses");
            break;
        }
        int32_t address = (int32_t)strtol(r->name.c_str(), nullptr, 10);
        // Addresses 00 to 19 form pairs ten apart, so 03 and 13 both give device 3. Others get -1
        // and stand by themselves. Since only the row just before is compared, two addresses of a
        // device are joined when they follow each other in the list.
        int32_t its = address < 20 ? address % 10 : -1;
        const ExstatFigures &f = r->figures;
        // Good replies are counted from the capture's exchanges, the number of requests from the
        // row's figures. Where the figures have more requests than there are outcomes, the
        // difference is named as still out.
        RptPump c = address_counts(address);
        std::string part = r->name + " gave a good reply to " + percent_text(c.good, f.requests) + " of " +
                           plural(f.requests, "request", "requests") + " (" + count_text(c.good) + ")";
        if (f.requests > c.requests)
            part += ", " + count_text(f.requests - c.requests) + " still out when the log ended";
        if (its >= 0 && its == device)
            answers += "; " + part;
        else {
            if (!answers.empty()) answers += ". ";
            answers += its >= 0 ? "Device " + device_text(std::to_string(its)) + ": " + part : "Address " + part;
        }
        device = its;
        listed++;
    }
    sentences.push_back(answers + ".");
    *short_out = sentences[0];
    // Refusals: the pumps refused every time, then those refused now and then.
    for (const RptRow *r : addresses) {
        int32_t address = (int32_t)strtol(r->name.c_str(), nullptr, 10);
        for (const RptPumpRange &g : pump_ranges(address, refused_always))
            sentences.push_back(range_text(g) + " at " + r->name +
                                " refused every request: not fitted at this address, or the wrong pair.");
        std::string sometimes;
        for (const RptPumpRange &g : pump_ranges(address, refused_sometimes)) {
            for (int32_t pump = g.first; pump <= g.last; pump++) {
                // Every pump inside a range came from this same map, so the key is there. The
                // session is const here, which rules out the brackets.
                const RptPump &p = s.pumps.at(address * RPT_PUMP_KEYS + pump);
                sometimes += (sometimes.empty() ? "" : "; ") + pump_name(pump) + " " + count_text(p.refused) + " of " +
                             count_text(p.requests);
            }
        }
        if (!sometimes.empty()) sentences.push_back("At " + r->name + " refused only sometimes: " + sometimes + ".");
    }
    const ExstatFigures &all = rows.back().figures;
    // Held to the number of time-outs so that the count of silent ones, the difference, cannot go
    // below zero.
    int64_t part = std::min(s.partTimeouts, s.timeouts);
    if (s.timeouts)
        sentences.push_back("Time-outs: " + count_text(s.timeouts) + ", " + count_text(s.timeouts - part) +
                            " silent and " + count_text(part) + " with part of a frame received.");
    else
        sentences.push_back("No time-out.");
    int64_t noise = s.hasSummaryDiscarded ? s.summaryDiscarded : exstat_sum(all.discarded, s.noiseBytes);
    sentences.push_back("Line: " + plural(noise, "byte", "bytes") + " of noise discarded, " +
                        plural(all.echoes, "echo", "echoes") + ", " +
                        plural(all.checkBad, "bad check byte", "bad check bytes") + ".");
    std::string downs = "The line stayed up.";
    if (s.lineDowns)
        downs = plural(s.lineDowns, "line-down", "line-downs") + (s.lineDowns == 1 ? ", " : ", the longest ") +
                duration_text(s.longestDown) + ", " + duration_text(s.totalDown) + " down in all.";
    sentences.push_back(downs);
    *short_out += " " + downs;
    std::string out = "<div class=\"verdict\">";
    for (const std::string &sentence : sentences) out += "<p>" + sentence + "</p>";
    return out + "</div>";
}

// The per-pump table's columns: heading, key (data-key), count.
static const struct {
    // Heading and cells are both written by looping over this table, so a new count needs one line
    // here and they stay in step. The keys go into the page as data-key for programs that read it.
    const char *heading;
    const char *key;
    int64_t RptPump::*count;
} pumpColumns[] = {{"Requests", "requests", &RptPump::requests},
                   {"Good replies", "good", &RptPump::good},
                   {"Refused", "refused", &RptPump::refused},
                   {"Time-outs", "timeouts", &RptPump::timeouts},
                   {"Bad check", "check-bad", &RptPump::checkBad}};

static void pumps_table(std::string *out)
{
    const RptSession &s = rpt.session;
    if (s.pumps.empty()) return;
    *out += "<h3>Per pump</h3><div class=\"wide\"><table class=\"pumps\"><thead><tr><th>Addr</th><th>Pump</th>";
    for (const auto &c : pumpColumns) add(out, "<th data-key=\"%s\">%s</th>", c.key, c.heading);
    *out += "</tr></thead><tbody>";
    int32_t rows = 0;
    for (const auto &i : s.pumps) {
        // Leaving the loop here has already raised rows to one past the limit, and the note under
        // the table tests for just that. A table that fits exactly ends with rows at the limit and
        // gets no note.
        if (rows++ == RPT_MAX_ROWS * 4) break;
        int32_t address = i.first / RPT_PUMP_KEYS, pump = i.first % RPT_PUMP_KEYS;
        const RptPump &p = i.second;
        add(out, "<tr%s><th>%s</th><th>%s</th>", refused_always(p) ? " class=\"refused\"" : "",
            address_text(address).c_str(), pump_name(pump).c_str());
        for (const auto &c : pumpColumns) *out += "<td>" + count_text(p.*c.count) + "</td>";
        *out += "</tr>";
    }
    *out += "</tbody></table></div>";
    if (rows > RPT_MAX_ROWS * 4) add(out, "<p class=\"note\">The first %d pumps listed.</p>", (int)RPT_MAX_ROWS * 4);
    *out += "<p class=\"note\">Requests with an outcome (a reply or a time-out). A good reply has a good check byte "
            "and is no refusal.</p>";
}

// The refusals' rows: one per run of pumps of an address refused alike, with the count and
// the first and last time.
static void refusal_events(void)
{
    // Runs at the session's end, when it is known whether a pump gave any good reply: earlier a
    // pump could not yet be called refused every time. Neighbouring pumps with the same answer
    // become one row, so pumps 13 to 16 that are not fitted take one line and not four.
    RptSession &s = rpt.session;
    for (auto i = s.refusedOf.begin(); i != s.refusedOf.end();) {
        int32_t address = i->first / RPT_PUMP_KEYS, first = i->first % RPT_PUMP_KEYS, last = first;
        int32_t always = refused_always(s.pumps[i->first]);
        RptRefusals sum = i->second;
        auto next = std::next(i);
        // Both limits on the index are needed: the first keeps the key without a pump from
        // starting a range, the second keeps a range of real pumps from running into the special
        // keys.
        while (first < RPT_HAND && next != s.refusedOf.end() && next->first == address * RPT_PUMP_KEYS + last + 1 &&
               last + 1 < RPT_HAND && refused_always(s.pumps[next->first]) == always) {
            // Count, times and letters are merged over the range; the sample frame stays that of
            // its first pump.
            const RptRefusals &r = next->second;
            sum.count += r.count;
            sum.first = std::min(sum.first, r.first);
            sum.last = std::max(sum.last, r.last);
            for (char c : r.letters)
                if (sum.letters.find(c) == std::string::npos) sum.letters += c;
            last++;
            ++next;
        }
        std::string html =
            "<td>Refusal</td><td>" + address_text(address) + "</td><td>" + range_text(RptPumpRange{first, last}) + " (";
        for (size_t k = 0; k < sum.letters.size(); k++) html += (k ? ", " : "") + letter_text((uint8_t)sum.letters[k]);
        html += "), " + plural(sum.count, "time", "times");
        if (sum.count > 1) html += ", " + time_text(sum.first, 0) + " to " + time_text(sum.last, 0);
        html += always ? ": every request refused. " : ": ";
        frame_cell(&html, sum.frame, 0);
        add_event(sum.first, RPT_EV_REFUSAL, html + "</td>");
        i = next;
    }
}

static bool event_before(const RptEvent &a, const RptEvent &b)
{
    return a.seconds < b.seconds;
}

static void events_html(std::string *out)
{
    RptSession &s = rpt.session;
    *out += "<h3>Events worth a look</h3>";
    if (s.events.empty())
        *out += "<p>No line-down, no run of time-outs, no bad check byte and no refusal.</p>";
    else {
        // Stable, so events with the same time keep the order in which they were added. Without
        // the sort, line-downs and refusals would stand after events that came later.
        std::stable_sort(s.events.begin(), s.events.end(), event_before);
        *out += "<p class=\"hint\">The table scrolls sideways.</p><div class=\"wide\"><table "
                "class=\"events\"><thead><tr><th>Time</th><th>Event</th><th>Addr</th>"
                "<th>What</th></tr></thead><tbody>";
        for (const RptEvent &e : s.events)
            *out += std::string("<tr data-kind=\"") + eventKinds[e.kind].key + "\"><td>" + time_text(e.seconds, 0) +
                    "</td>" + e.html + "</tr>";
        *out += "</tbody></table></div>";
    }
    std::string left;
    int64_t leftOut = 0;
    // The counts are given by kind, so a reader sees whether what is missing is routine, like a
    // mass of time-outs, or something rare.
    for (int32_t k = 0; k < RPT_EV_KINDS; k++) {
        if (!s.leftOut[k]) continue;
        leftOut += s.leftOut[k];
        left += (left.empty() ? "" : ", ") + count_text(s.leftOut[k]) + " " + eventKinds[k].plural;
    }
    if (leftOut)
        add(out, "<p class=\"note\">%s more events not listed: %s (the list keeps the first %d of each kind).</p>",
            count_text(leftOut).c_str(), left.c_str(), (int)RPT_MAX_EVENTS);
    if (s.singleTimeouts)
        add(out, "<p class=\"note\">%s single time-outs (a reply came right after) are counted in the tables.</p>",
            count_text(s.singleTimeouts).c_str());
}

// The table's rows: the summary's figures where the session has them, else the lines'.
// Bytes discarded that belong to no address (waiting when START opened the port, or after the
// last reply with no request after them) are counted in All only: a row of their own, as the
// statistics page has it, keeps All the sum of the rows shown.
static void no_address_row(std::vector<RptRow> *rows, const ExstatFigures &all)
{
    // With 120 bytes in all and 50 and 40 at two addresses, the row "--" gets the other 30. It has
    // to be called before the row for all is added, or that row would be summed as well and
    // nothing would seem left over.
    int64_t summed = 0;
    for (const RptRow &r : *rows) summed = exstat_sum(summed, r.figures.discarded);
    if (all.discarded <= summed) return;
    ExstatFigures none = {};
    none.lastGoodS = -1;
    none.discarded = all.discarded - summed;
    rows->push_back(RptRow{"--", none});
}

// Gives the address rows in rising order, then perhaps "--", and the row for all at the end;
// verdict_html relies on that last place. source gets the sentence that tells the reader where the
// figures come from.
static std::vector<RptRow> table_rows(std::string *source)
{
    const RptSession &s = rpt.session;
    std::vector<RptRow> rows;
    ExstatFigures all;
    exstat_figures(EXSTAT_OVERALL, &all);
    if (s.hasSummary) {
        for (auto &a : s.summaryOf) rows.push_back(RptRow{address_text(a.first), a.second});
        no_address_row(&rows, s.summaryAll);
        rows.push_back(RptRow{"All", s.summaryAll});
        const ExstatFigures &f = s.summaryAll;
        *source = "From the log's summary lines, written when the run ended.";
        // The summary and the lines are counted separately, so a difference shows that the capture
        // is not whole. The summary's figures are still the ones shown.
        if (f.requests != all.requests || f.replies != all.replies || f.timeouts != all.timeouts ||
            f.checkBad != all.checkBad || f.echoes != all.echoes)
            add(source,
                " Its lines count otherwise (%s requests, %s replies, %s time-outs, %s bad check bytes, %s echoes): "
                "lines of it are missing or were not read.",
                count_text(all.requests).c_str(), count_text(all.replies).c_str(), count_text(all.timeouts).c_str(),
                count_text(all.checkBad).c_str(), count_text(all.echoes).c_str());
        return rows;
    }
    int32_t listed = 0;
    for (int32_t a = exstat_next_address(-1); a >= 0; a = exstat_next_address(a)) {
        if (listed++ == RPT_MAX_ROWS) break;
        ExstatFigures f;
        exstat_figures(a, &f);
        rows.push_back(RptRow{address_text(a), f});
    }
    // Left out when the list of addresses was cut short, because the bytes of the unlisted
    // addresses would then be passed off as belonging to none.
    if (listed <= RPT_MAX_ROWS) no_address_row(&rows, all);
    rows.push_back(RptRow{"All", all});
    if (s.running) {
        *source = "Worked out from the log's lines: the run was still going when this report was made (the request "
                  "in flight is left out).";
        return rows;
    }
    *source = s.hasStart && s.testerSide ? "Worked out from the log's lines: the run has no summary (it did not end "
                                           "normally, or the log was cut)."
                                         : "Worked out from the trace's lines.";
    return rows;
}

// Puts a session's HTML together from the record and the statistics while both still describe it.
// The rows come first, as the verdict and the table are made from the same ones, and the heading
// is used again for the list of sessions.
static void section_html(RptSection *section)
{
    RptSession &s = rpt.session;
    std::string &out = section->full;
    std::string heading;
    add(&heading, "Session %d", (int)s.number);
    if (s.stamp[0]) heading += ": " + escaped(time_text(s.first, 1)) + " to " + escaped(time_text(s.last, 0));
    heading += ", " + duration_text(s.last - s.first);
    std::string source;
    std::vector<RptRow> rows = table_rows(&source);
    std::string verdict;
    std::string verdictHtml = verdict_html(rows, &verdict);
    add(&out, "<section class=\"session\" id=\"session-%d\"><div class=\"opening\"><h2>", (int)s.number);
    out += heading + "</h2>" + verdictHtml;
    if (!s.hasStart)
        out += "<p class=\"note\">These lines come before any start note: the capture's head is missing.</p>";
    facts_html(&out, rows);
    out += "<h3>Per address</h3>";
    stats_table(&out, rows);
    out += "<p class=\"note\">" + source +
           " Reply time: from the request's last byte written to the reply's check byte read.</p></div>";
    pumps_table(&out);
    if (s.exchanges > 0) {
        out += "<h3>Reply times</h3><div class=\"charts\">";
        int32_t drawn = 0, left = 0;
        for (const RptRow &r : rows) {
            if (r.name == "All" || r.name == "--") continue;
            int32_t address = (int32_t)strtol(r.name.c_str(), nullptr, 10);
            ExstatFigures f;
            // The bars need reply times read from the lines, so an address that has them only in
            // the summary gets no chart. Where the summary has times its figures are used for the
            // marks, so they agree with the table above.
            if (!exstat_figures(address, &f) || f.timed == 0) continue;
            if (drawn == RPT_MAX_HISTOGRAMS) {
                left++;
                continue;
            }
            out += "<figure><figcaption>Address " + r.name + "</figcaption>";
            histogram_svg(&out, address, r.figures.timed > 0 ? r.figures : f, s.number * 100 + address);
            out += "</figure>";
            drawn++;
        }
        out += "</div>";
        if (drawn == 0) out += "<p class=\"note\">The capture gives no reply times.</p>";
        if (left) add(&out, "<p class=\"note\">%d more addresses not drawn.</p>", (int)left);
        out += "<h3>Timeline</h3><figure class=\"wide-figure\">";
        timeline_svg(&out, s.number);
        out += "</figure>";
        if (s.lineDowns > (int64_t)s.downs.size())
            add(&out, "<p class=\"note\">The timeline shades the first %s line-downs.</p>",
                count_text((int64_t)s.downs.size()).c_str());
        if ((int32_t)s.actions.size() == RPT_MAX_ACTIONS)
            add(&out, "<p class=\"note\">The timeline marks the first %d actions of the operator.</p>",
                (int)RPT_MAX_ACTIONS);
    }
    events_html(&out);
    screens_html(&out);
    out += "</section>";
    add(&section->entry, "<li><a href=\"#session-%d\">", (int)s.number);
    section->entry += heading + "</a>: " + verdict + "</li>";
}

// Closes everything still open and then writes the section. The order matters: the last runs, the
// last line-down and the refusals each add events, and the bins must cover the whole length,
// before section_html reads them. With no line taken it does nothing.
static void end_session(void)
{
    RptSession &s = rpt.session;
    if (!s.seen) return;
    if (rpt.running && !s.hasSummary) {
        // A run still going: the request in flight has no outcome yet, and is no figure.
        s.running = 1;
        // take_line counted this request when it went out, so it is taken back here; otherwise the
        // table would show a request without an outcome that is merely still waiting.
        if (s.openAddress >= 0) exstat_withdraw(s.openAddress, s.openLetter);
    }
    // Bytes no request came after: overall only.
    if (s.waitingDiscard) exstat_discarded(EXSTAT_ADDRESSES, s.waitingDiscard);
    s.waitingDiscard = 0;
    for (int32_t a = 0; a < RPT_ADDRESSES; a++)
        if (s.runs[a].count) end_run(a);
    if (s.downSince >= 0) line_up(s.last, 1);
    refusal_events();
    // The timeline spans the whole session, up to its last line of any kind.
    bins_cover(s.last - s.first);
    RptSection section;
    section.number = s.number;
    section_html(&section);
    rpt.fullBytes += section.full.size();
    rpt.sections.push_back(std::move(section));
    // The newest sessions stay whole; the oldest are shortened to their line in the list.
    for (RptSection &old : rpt.sections) {
        // Goes from the oldest on and stops as soon as the total fits. The newest section is kept
        // even if it is larger than the budget by itself, so there is at least one whole session
        // on the page.
        if (rpt.fullBytes <= RPT_FULL_BUDGET || &old == &rpt.sections.back()) break;
        if (old.full.empty()) continue;
        rpt.fullBytes -= old.full.size();
        // Swapping with an empty string gives the memory back; clear() may keep it. The empty text
        // is also the sign by which page_html knows a shortened session.
        std::string().swap(old.full);
        rpt.shortened++;
    }
    while ((int32_t)rpt.sections.size() > RPT_MAX_LISTED) {
        rpt.sections.pop_front();
        rpt.notListed++;
    }
}

// Goes into the page itself, because the page's content policy allows inline styles and loads
// nothing from elsewhere. The class names are those written by the functions above, so a name
// changed in one place has to be changed in the other.
static const char style[] =
    "body{font-family:system-ui,-apple-system,'Segoe UI',Roboto,Arial,sans-serif;margin:0 auto;max-width:60rem;"
    "padding:0 1rem 2rem;color:#111;background:#fff;line-height:1.4}"
    "h1{font-size:1.6rem;margin:1rem 0 .3rem}h2{font-size:1.3rem;margin:2rem 0 .4rem;border-bottom:2px solid #333}"
    "h3{font-size:1.05rem;margin:1.2rem 0 .4rem}"
    ".verdict p{font-size:1.05rem;margin:.25rem 0}.verdict p:first-child{font-weight:600}"
    "p.verdict{font-size:1.1rem;font-weight:600;margin:.4rem 0}"
    ".note{color:#444;font-size:.9rem}"
    // A table wider than the screen scrolls in its own box, with shadows at the edges it hides.
    ".wide{overflow-x:auto;max-width:100%;"
    "background:linear-gradient(90deg,#fff 30%,rgba(255,255,255,0)) left/2rem 100% no-repeat local,"
    "linear-gradient(270deg,#fff 30%,rgba(255,255,255,0)) right/2rem 100% no-repeat local,"
    "radial-gradient(farthest-side at 0 50%,rgba(0,0,0,.3),rgba(0,0,0,0)) left/.7rem 100% no-repeat scroll,"
    "radial-gradient(farthest-side at 100% 50%,rgba(0,0,0,.3),rgba(0,0,0,0)) right/.7rem 100% no-repeat scroll}"
    ".hint{display:none;color:#444;font-size:.85rem;margin:.2rem 0}"
    "table{border-collapse:collapse;margin:.3rem 0;font-size:.92rem}"
    "th,td{border:1px solid #999;padding:.2rem .45rem;text-align:left;vertical-align:top}"
    "table.stats td,table.pumps td{text-align:right;font-variant-numeric:tabular-nums}table.stats "
    "tr.all{font-weight:700}"
    "table.pumps tr.refused{color:#555;font-style:italic}"
    "table.facts th{background:#eee;font-weight:600}thead th{background:#e4e4e4}"
    "code{font-family:ui-monospace,'DejaVu Sans Mono',Consolas,monospace;font-size:.85rem}"
    // The hex breaks between bytes only; the text anywhere but inside a placeholder.
    "code.hex{word-break:normal;overflow-wrap:normal}code.txt{word-break:break-all}"
    ".ph{color:#555;font-size:.8em;white-space:nowrap}"
    ".more{color:#444;font-size:.85rem;white-space:nowrap}"
    ".charts{display:flex;flex-wrap:wrap;gap:.6rem}.charts figure{width:360px;max-width:100%}"
    "figure{margin:.3rem 0}figcaption{font-size:.9rem;color:#333}"
    "svg.chart{width:100%;max-width:360px;height:auto;border:1px solid #ccc;background:#fff}"
    // The timeline keeps its text readable: on a narrow screen it scrolls in its box.
    "figure.wide-figure{overflow-x:auto;max-width:100%}svg.timeline{max-width:720px;min-width:720px}"
    "svg text{font-family:system-ui,Arial,sans-serif;fill:#111}"
    "svg .tick{font-size:10px}svg .label{font-size:11px}svg .legend{font-size:11px}svg .mark{font-size:10px}"
    "svg .axis{stroke:#111;stroke-width:1}svg .grid{stroke:#ddd;stroke-width:1}"
    "svg .bar{fill:#777;stroke:none}svg .beyond{fill:#bbb}"
    "svg .median{stroke:#000;stroke-width:2}svg .p95{stroke:#000;stroke-width:2;stroke-dasharray:5 3}"
    "svg .s-exchanges{fill:none;stroke:#000;stroke-width:2}"
    "svg .s-timeouts{fill:none;stroke:#555;stroke-width:2;stroke-dasharray:6 3}"
    "svg .m-bad{fill:#fff;stroke:#000;stroke-width:1.5}svg .m-echo{fill:#000}"
    "svg .m-refusal{fill:#888;stroke:#000}svg .downfill{fill:#eee}svg .hatch{stroke:#999;stroke-width:2}"
    "svg .down{stroke:none}svg .m-action{fill:#000}svg .action{stroke:#000;stroke-width:1;stroke-dasharray:1 3}"
    "figure.screen pre{font-family:ui-monospace,'DejaVu Sans Mono',Consolas,monospace;font-size:.78rem;"
    "line-height:1.15;background:#f6f6f6;border:1px solid #bbb;padding:.4rem;overflow-x:auto;margin:.2rem 0}"
    ".stale{color:#888}"
    "ul.sessions li{margin:.2rem 0}"
    "@media (max-width:40rem){body{padding:0 .5rem}table{font-size:.8rem}figure.screen pre{font-size:.6rem}"
    ".hint{display:block}.wide,figure.wide-figure{border:1px solid #bbb;border-width:0 1px}}"
    "@page{size:A4;margin:12mm}"
    "@media print{body{max-width:none;padding:0;font-size:10pt}.wide,figure.wide-figure{overflow:visible;"
    "background:none}.hint{display:none}nav.single{display:none}svg.timeline{min-width:0;width:100%}"
    "table.stats,table.facts,figure,svg,pre,tr,.verdict,.opening{break-inside:avoid;page-break-inside:avoid}"
    "thead{display:table-header-group}h2,h3{break-after:avoid;page-break-after:avoid}"
    "svg.chart{border:none}a{color:inherit;text-decoration:none}}";

static void page_html(const CaprCapture &capture, const char *maker)
{
    std::string &p = rpt.page;
    p.clear();
    const char *name = rpt.name;
    const char *base = name;
    // The title shows the name without its folders, for either kind of separator; the heading
    // below gives the name in full.
    for (const char *c = name; *c; c++)
        if (*c == '/' || *c == '\\') base = c + 1;
    p += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
         "<title>Field report: ";
    log_text(&p, base);
    p += "</title><style>";
    p += style;
    p += "</style></head><body><header><h1>Field report</h1><p>Capture <code>";
    log_text(&p, name);
    int32_t sessions = (int32_t)rpt.sections.size() + rpt.notListed;
    add(&p, "</code>: %s lines, %s %s, %s.", count_text(capture.lines).c_str(), count_text(sessions).c_str(),
        sessions == 1 ? "session" : "sessions", plural(rpt.requestLines, "request", "requests").c_str());
    // Every request has an outcome but those still out when their run's log ended.
    if (rpt.requestLines > rpt.exchanges)
        add(&p, " %s still out when the log ended.",
            plural(rpt.requestLines - rpt.exchanges, "request was", "requests were").c_str());
    p += "</p>";
    if (rpt.exchanges == 0)
        p += "<p class=\"verdict\">The capture holds no exchange: no request in it got a reply or a time-out.</p>";
    if (capture.cutLast)
        add(&p, "<p class=\"note\">Line %s is cut short (the capture ends inside it): skipped.</p>",
            count_text(capture.cutLast).c_str());
    // A line cut short at the end is one of the skipped lines but has a note of its own, so it is
    // taken off here and not reported twice.
    int32_t otherSkipped = capture.skipped - (capture.cutLast ? 1 : 0);
    if (otherSkipped > 0)
        add(&p, "<p class=\"note\">%s lines are not trace lines and were skipped; the first is line %s.</p>",
            count_text(otherSkipped).c_str(), count_text(capture.firstSkipped).c_str());
    // One session: its list is left out of print, where the session's own opening says it all.
    p += sessions == 1 ? "</header><nav class=\"single\">" : "</header><nav>";
    p += "<h2>Sessions, newest first</h2><ul class=\"sessions\">";
    for (auto s = rpt.sections.rbegin(); s != rpt.sections.rend(); ++s) {
        if (!s->full.empty()) {
            p += s->entry;
            continue;
        }
        // A shortened session: its line without the link.
        std::string entry = s->entry;
        // The section a link would lead to is gone, so both ends of the link are cut out and its
        // text stays. The first link in the entry is the heading's, written by section_html in
        // that form.
        size_t open = entry.find("<a "), close = entry.find('>', open);
        if (open != std::string::npos && close != std::string::npos) entry.erase(open, close - open + 1);
        size_t end = entry.find("</a>");
        if (end != std::string::npos) entry.erase(end, 4);
        p += entry;
    }
    p += "</ul>";
    if (rpt.shortened)
        add(&p, "<p class=\"note\">The oldest %s sessions are listed only, to keep the page small.</p>",
            count_text(rpt.shortened).c_str());
    if (rpt.notListed)
        add(&p, "<p class=\"note\">%s older sessions are not listed.</p>", count_text(rpt.notListed).c_str());
    p += "</nav><main>";
    for (auto s = rpt.sections.rbegin(); s != rpt.sections.rend(); ++s) p += s->full;
    p += "</main><footer><p class=\"note\">Made by ";
    log_text(&p, maker);
    p += " from the capture above. Times are the log's; figures as the statistics page (F2) counts them.</p>"
         "</footer></body></html>\n";
}

// Finishes the last session, which no later start note will close. The result is 0 when the
// capture had no usable line, and the callers then make no page.
static int32_t make(const CaprCapture &capture)
{
    // Only the last run can be under way.
    rpt.running = rpt.running || capture.stillWritten;
    end_session();
    return capture.used > 0;
}

// Clears what an earlier report left, also one that was given up halfway. The exchange statistics
// are not touched here, since begin_session clears them for each session.
static void begin(const char *name, RptScreenDraw draw)
{
    rpt.sections.clear();
    rpt.page.clear();
    rpt.session = RptSession();
    rpt.draw = draw;
    rpt.name = name;
    rpt.fullBytes = 0;
    rpt.running = 0;
    rpt.notListed = rpt.shortened = 0;
    rpt.exchanges = rpt.requestLines = 0;
}

// Makes the page in memory from a capture already loaded. It gives 1 with the page in html, or 0
// with html unchanged when no line could be used. The name has to stay valid until it returns.
int32_t rpt_make_text(const char *bytes, size_t size, const char *name, RptScreenDraw draw, std::string *html)
{
    begin(name, draw);
    CaprSinks sinks = {take_exchange, take_line, nullptr, 1, 0};
    CaprCapture capture;
    capr_stream_text(bytes, size, &sinks, &capture);
    if (!make(capture)) return 0;
    page_html(capture, "the field report");
    // Swapped and not copied, as the page can be large. What the caller's string held before ends
    // up in rpt.page and is cleared by the next report.
    html->swap(rpt.page);
    rpt.sections.clear();
    return 1;
}

// Reads the captures as one, makes the page and writes it to output, where "-" means standard
// output. It returns 1 with status 0, or 0 with the reason in notes: status 2 for a capture that
// cannot be used, 1 for a page that cannot be written. On success notes holds what the captures
// lack. paths must name at least one capture.
int32_t rpt_write(const std::vector<std::string> &paths, const char *output, RptScreenDraw draw, const char *maker,
                  int32_t running, std::string *notes, int32_t *status)
{
    notes->clear();
    // Checked for every capture before any is read, because opening the output for writing would
    // empty the file.
    for (const std::string &path : paths)
        if (strcmp(output, "-") != 0 && xfact_same_file(path.c_str(), output)) {
            *notes = std::string(output) + ": the report would overwrite the capture";
            *status = 2;
            return 0;
        }
    // Several captures (a log rotated by day, the logs of one site) are one site: their runs
    // in the order they were made.
    std::vector<std::string> ordered = xfact_in_time_order(paths);
    // Set before begin takes a pointer into it; changing the string later could leave that pointer
    // dangling.
    rpt.names = ordered.front();
    if (ordered.size() > 1) rpt.names += " and " + std::to_string(ordered.size() - 1) + " more";
    begin(rpt.names.c_str(), draw);
    CaprSinks sinks = {take_exchange, take_line, nullptr, 1, 0};
    CaprCapture capture = CaprCapture(), one;
    std::string lacks;
    for (const std::string &path : ordered) {
        std::string error;
        int32_t ok = capr_stream(path.c_str(), &sinks, &one, &error);
        // A capture of trace lines without an exchange is part of the report, which says so.
        if (!ok && (one.used == 0 || one.paired > 0)) {
            *notes = error;
            *status = 2;
            rpt.sections.clear();
            return 0;
        }
        lacks += xfact_lacks(path.c_str(), &one);
        capture.lines += one.lines;
        capture.used += one.used;
        // Line numbers are counted through all captures. lines already includes this one, so its
        // own length is taken off again: after a capture of 100 lines, the seventh line of one
        // with 50 is 150 - 50 + 7 = 107.
        if (capture.firstSkipped == 0 && one.firstSkipped)
            capture.firstSkipped = capture.lines - one.lines + one.firstSkipped;
        capture.skipped += one.skipped;
        capture.sessions += one.sessions;
        capture.paired += one.paired;
        // Overwritten for each capture, so it speaks of the last one; a capture without a cut line
        // sets it back to 0.
        capture.cutLast = one.cutLast ? capture.lines - one.lines + one.cutLast : 0;
        capture.stillWritten = one.stillWritten;  // of the last: only it can be under way
    }
    rpt.running = running;
    if (!make(capture)) {
        *notes = ordered.back() + ": no trace line";
        *status = 2;
        rpt.sections.clear();
        return 0;
    }
    page_html(capture, maker);
    rpt.sections.clear();
    // Cleared so that a value left by an earlier call is not reported. If the write fails without
    // setting it, the message falls back to a general input/output error.
    errno = 0;
    FILE *out = strcmp(output, "-") == 0 ? stdout : fopen(output, "wb");
    // Compared with the full size, as a full disk can take a part. The file is opened in binary
    // mode so that the bytes written are the page's own.
    int32_t written = out && fwrite(rpt.page.data(), 1, rpt.page.size(), out) == rpt.page.size();
    // Output is buffered, so an error may show only when the buffer is flushed; the result of
    // closing counts as much as that of writing. The file is closed even if the write failed,
    // while standard output is flushed and left open.
    int32_t closed = out && (out == stdout ? fflush(out) == 0 : fclose(out) == 0);
    std::string().swap(rpt.page);
    if (!written || !closed) {
        *notes = std::string(output) + ": " + strerror(errno ? errno : EIO);
        // A page written in part is removed, so that nobody takes it for a whole report. Standard
        // output cannot be taken back.
        if (out && out != stdout) remove(output);
        *status = 1;
        return 0;
    }
    *notes += lacks;
    *status = 0;
    return 1;
}
