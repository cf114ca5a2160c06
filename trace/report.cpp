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

enum {
    RPT_ADDRESSES = EXSTAT_ADDRESSES,
    RPT_NOTE_KEPT = 2048,  // of the start note's text
    RPT_REPLY_KEPT = 500,  // of a last reply: the tester's reply store
    RPT_STATUSES = 16,
    RPT_STAMP_SIZE = 40,
};

// What happened in one bin of the timeline.
struct RptBin {
    double requests, timeouts, checkBad, echoes, discarded, refusals, downSeconds;
};

// Time-outs in a row at one address.
struct RptRun {
    int64_t count;
    double from, to;
    uint32_t pumps;  // bit p: pump index p was asked
    uint8_t letter;
};

struct RptEvent {
    double seconds;
    std::string html;  // the row's cells after the time
};

struct RptLastReply {
    double seconds;
    int32_t useSequence;
    uint8_t statuses[RPT_STATUSES];
    std::vector<uint8_t> reply;
};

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
    double longestDown, downSince;  // downSince < 0: the line is up
    double binWidth;
    RptBin bins[RPT_BINS];
    RptRun runs[RPT_ADDRESSES];
    int64_t singleTimeouts;
    std::vector<RptEvent> events;
    int64_t eventsLeftOut;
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
    int64_t waitingDiscard;
    int32_t running;  // the last run of a log still being written: no summary yet, a request in flight
};

struct RptSection {
    int32_t number;
    std::string full;   // the whole section; empty once shortened
    std::string entry;  // its line in the list of sessions
};

struct RptState {
    RptScreenDraw draw;
    const char *name;
    std::string names;  // of several captures: the first and how many more
    int32_t running;    // the capture is still being written: its last run is under way
    RptSession session;
    std::deque<RptSection> sections;
    size_t fullBytes;
    int32_t notListed;  // oldest sessions beyond RPT_MAX_LISTED
    int32_t shortened;
    int64_t exchanges;
    std::string page;
};

static RptState rpt;

// ---- Text ---------------------------------------------------------------------------------------

static void add(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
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

static void placeholder(std::string *out, uint8_t byte)
{
    if (byte < 0x20)
        add(out, "<span class=\"ph\">&#x%X;</span>", 0x2400 + byte);  // the control pictures
    else if (byte == 0x7F)
        *out += "<span class=\"ph\">&#x2421;</span>";
    else
        add(out, "<span class=\"ph\">%02X</span>", byte);
}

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
    if (c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return 0;
    if (c == 0xFEFF || (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return 0;
    return 1;
}

// A text of the log (a path, a name): printable ASCII, valid UTF-8 as character references,
// every other byte a placeholder.
static void log_text(std::string *out, const char *text, size_t n)
{
    const uint8_t *b = (const uint8_t *)text;
    for (size_t i = 0; i < n;) {
        uint8_t c = b[i];
        if (c >= 0x20 && c < 0x7F) {
            printable(out, c);
            i++;
            continue;
        }
        size_t extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        uint32_t code = extra == 1 ? c & 0x1Fu : extra == 2 ? c & 0x0Fu : c & 0x07u;
        size_t k = 1;
        while (extra && k <= extra && i + k < n && (b[i + k] & 0xC0) == 0x80) code = code << 6 | (b[i + k++] & 0x3Fu);
        int32_t shortest = extra == 1 || (extra == 2 && code >= 0x800) || (extra == 3 && code >= 0x10000);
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

static std::string duration_text(double seconds)
{
    char text[64];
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
    RptSession &s = rpt.session;
    char text[64];
    if (s.stamp[0] && xfact_clock(s.stamp, seconds, 1, text, sizeof text)) return withDate ? text : text + 11;
    snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// ---- The session's record --------------------------------------------------------------------

static void bins_cover(double x)
{
    RptSession &s = rpt.session;
    while (x >= s.binWidth * RPT_BINS && s.binWidth < 1e12) {
        for (int32_t i = 0; i < RPT_BINS / 2; i++) {
            RptBin &to = s.bins[i];
            const RptBin &a = s.bins[2 * i], &b = s.bins[2 * i + 1];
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
    double at = x / rpt.session.binWidth;
    return at >= 0 && at < RPT_BINS ? (int32_t)at : RPT_BINS;
}

static RptBin *bin_at(double seconds)
{
    RptSession &s = rpt.session;
    double x = seconds - s.first;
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

static void add_event(double seconds, const std::string &html)
{
    RptSession &s = rpt.session;
    if ((int32_t)s.events.size() >= RPT_MAX_EVENTS) {
        s.eventsLeftOut++;
        return;
    }
    s.events.push_back(RptEvent{seconds, html});
}

static std::string address_text(int32_t address)
{
    char text[16];
    snprintf(text, sizeof text, "%02d", (int)address);
    return text;
}

static std::string letter_text(uint8_t letter)
{
    std::string out;
    if (letter > 0x20 && letter < 0x7F)
        printable(&out, letter);
    else
        placeholder(&out, letter);
    return out;
}

// "P# 01-08" for the pumps asked (1-based, as the screen shows them).
static std::string pumps_text(uint32_t pumps)
{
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
        add_event(r.from, html);
    }
    r = RptRun();
}

static void frame_cell(std::string *html, const std::vector<uint8_t> &bytes, int32_t cut)
{
    size_t shown = bytes.size() < RPT_FRAME_SHOWN ? bytes.size() : (size_t)RPT_FRAME_SHOWN;
    *html += "<code class=\"hex\">";
    frame_hex(html, bytes.data(), shown);
    *html += "</code><br><code class=\"txt\">";
    frame_text(html, bytes.data(), shown);
    *html += "</code>";
    int64_t more = (int64_t)(bytes.size() - shown) + cut;
    if (more > 0) add(html, " <span class=\"more\">(%s bytes more)</span>", count_text(more).c_str());
}

static void keep_last_reply(const CaprExchange *e, int32_t pump)
{
    RptSession &s = rpt.session;
    if (pump < 0 || pump >= RPT_STATUSES || !strchr("VTSPMFY", e->command) || e->address < 0 ||
        e->address >= RPT_ADDRESSES)
        return;
    uint32_t key = (uint32_t)e->command << 16 | (uint32_t)e->address << 8 | (uint32_t)pump;
    auto at = s.lastReplies.find(key);
    if (at == s.lastReplies.end()) {
        if ((int32_t)s.lastReplies.size() >= RPT_MAX_KEPT_REPLIES) {
            s.repliesNotKept++;
            return;
        }
        at = s.lastReplies.emplace(key, RptLastReply()).first;
    }
    RptLastReply &r = at->second;
    r.seconds = e->seconds;
    r.useSequence = e->sequence >= 0;
    memcpy(r.statuses, s.statuses[e->address], RPT_STATUSES);
    size_t kept = e->reply.size() < RPT_REPLY_KEPT ? e->reply.size() : (size_t)RPT_REPLY_KEPT;
    r.reply.assign(e->reply.begin(), e->reply.begin() + (long)kept);
}

// The price statuses that a Z reply gives the P requests after it, as the poll cycle keeps them.
static void keep_statuses(const CaprExchange *e)
{
    if (e->address < 0 || e->address >= RPT_ADDRESSES) return;
    uint8_t *to = rpt.session.statuses[e->address];
    size_t first = 6 + (e->sequence >= 0 ? 1 : 0);
    memset(to, ' ', RPT_STATUSES);
    if (!e->answered) return;
    for (size_t i = 0; i < RPT_STATUSES && first + i < e->reply.size(); i++) to[i] = e->reply[first + i];
}

static void take_exchange(const CaprExchange *e, void *)
{
    RptSession &s = rpt.session;
    s.exchanges++;
    rpt.exchanges++;
    int32_t pump = xfact_pump(e->request.data(), (int32_t)e->request.size(), e->command, e->sequence);
    int32_t inRange = e->address >= 0 && e->address < RPT_ADDRESSES;
    RptBin *bin = bin_at(e->seconds);
    if (!e->answered) {
        exstat_timeout(e->address);
        bin->timeouts++;
        if (inRange) {
            RptRun &r = s.runs[e->address];
            if (r.count == 0) r.from = e->seconds;
            r.count++;
            r.to = e->seconds;
            r.letter = e->command;
            if (pump >= 0 && pump < 32) r.pumps |= 1u << pump;
        }
        if (e->command == 'Z') keep_statuses(e);
        return;
    }
    if (inRange) end_run(e->address);
    int32_t checkOk = xfact_check(e);
    exstat_reply(e->address, checkOk, e->replyMs);
    int32_t refusal = xfact_refusal(e) || e->refused;
    // Counted as the statistics page counts them.
    if (refusal) exstat_refused(e->address);
    if (checkOk && !refusal) exstat_good(e->address, e->seconds);
    if (!checkOk || refusal) {
        std::string html = refusal ? "<td>Refusal</td><td>" : "<td>Bad check byte</td><td>";
        html += address_text(e->address) + "</td><td>";
        html += letter_text(e->command);
        if (pump >= 0) add(&html, " P# %02d", (int)pump + 1);
        html += ": ";
        frame_cell(&html, e->reply, e->replyCut);
        html += "</td>";
        add_event(e->seconds, html);
    }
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
    if (s.downSince >= 0) return;
    s.downSince = seconds;
    s.lineDowns++;
}

static void line_up(double seconds, int32_t atEnd)
{
    RptSession &s = rpt.session;
    if (s.downSince < 0) return;
    double length = seconds - s.downSince;
    if (!(length >= 0)) length = 0;
    if (length > s.longestDown) s.longestDown = length;
    down_span(s.downSince, seconds);
    std::string html = "<td>Line down</td><td></td><td>";
    html += atEnd ? "still down when the session ended, after " + duration_text(length)
                  : "for " + duration_text(length) + ", back at " + time_text(seconds, 0);
    html += "</td>";
    add_event(s.downSince, html);
    s.downSince = -1;
}

static void begin_session(int32_t number, const CaprLine *line, const char *text, int32_t length, int32_t isStart)
{
    // exstat is one module-level record: a session's figures start from nothing.
    exstat_clear();
    rpt.session = RptSession();
    RptSession &s = rpt.session;
    s.number = number;
    s.firstLine = s.lastLine = 0;
    s.first = s.last = line->seconds;
    s.downSince = -1;
    s.openAddress = -1;
    s.binWidth = 1;
    memset(s.statuses, ' ', sizeof s.statuses);
    if (isStart) {
        s.hasStart = 1;
        s.testerSide = line->testerSide;
        s.start.assign(text, (size_t)(length < RPT_NOTE_KEPT ? length : RPT_NOTE_KEPT));
        if (!xfact_field(s.start.data(), (int32_t)s.start.size(), "time", s.stamp, sizeof s.stamp)) s.stamp[0] = 0;
    }
}

static void end_session(void);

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

static void take_line(const CaprLine *line, const char *text, int32_t length, int32_t number, void *)
{
    RptSession &s = rpt.session;
    int32_t isStart = line->event == CAPR_NOTE && strcmp(line->word, "start") == 0;
    if (isStart || !s.seen) {
        if (s.seen) end_session();
        begin_session(s.number + 1, line, text, length, isStart);
        rpt.session.firstLine = number;
    }
    RptSession &now = rpt.session;
    now.seen = 1;
    now.lastLine = number;
    if (line->seconds > now.last) now.last = line->seconds;
    if (isStart) return;
    int32_t request = now.testerSide ? CAPR_TX : CAPR_RX;
    if (line->event == request && line->check != 0) {
        // Counted at its line, as the program that wrote the log did: a request still open
        // when the run ended is among the requests.
        exstat_request(line->address, (uint8_t)line->command);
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
    if (line->event == CAPR_TIMEOUT || line->event == (now.testerSide ? CAPR_RX : CAPR_TX)) now.openAddress = -1;
    switch (line->event) {
    case CAPR_SUMMARY: take_summary(text, length); return;
    case CAPR_NOISE:
        now.noiseBytes += line->length;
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
    }
}

// ---- The page's parts -----------------------------------------------------------------------

// A number's text for the SVG: one decimal.
static std::string n1(double v)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f", std::isfinite(v) ? v : 0.0);
    return text;
}

// A tick's figure: whole numbers with thousands separated, others to one decimal.
static std::string tick_text(double v)
{
    if (fabs(v - llround(v)) < 1e-6) return count_text(llround(v));
    char text[32];
    snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// The smallest step of 1, 2 or 5 times a power of ten that cuts span into at most parts.
static double nice_step(double span, int32_t parts)
{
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

static std::string escaped(const std::string &text);

// The statistics table: the columns of the statistics page (F2) and of the summary lines,
// from their one table (trace/stats_columns.h); the reply times under one heading.
static void stats_table(std::string *out, const std::vector<RptRow> &rows)
{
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
    *out += "<div class=\"wide\"><table class=\"stats\"><thead><tr><th rowspan=\"2\">Addr</th>" + counts;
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
                if (c.format == EXCOL_AGE || (c.format == EXCOL_MS) != (pass == 1)) continue;
                char text[EXCOL_TEXT_SIZE];
                excol_text(c, f, 1, -1, text, sizeof text);
                *out += std::string("<td>") + text + "</td>";
            }
        *out += "</tr>";
    }
    *out += "</tbody></table></div>";
}

// The reply-time histogram of one address, with its median and 95th percentile marked.
static void histogram_svg(std::string *out, int32_t address, const ExstatFigures &f, int32_t id)
{
    static uint32_t bins[EXSTAT_BINS];
    if (!exstat_histogram(address, bins, EXSTAT_BINS)) return;
    int64_t total = 0;
    for (uint32_t b : bins) total += b;
    if (total == 0) return;
    // The range: from the shortest to the time below which 99 % lie; the rest in the last bar.
    double lo = 1e18, hi = 0;
    int64_t seen = 0, rank = total - total / 100;
    for (int32_t b = 0; b < EXSTAT_BINS; b++) {
        if (!bins[b]) continue;
        double floor = exstat_bin_floor(b);
        if (floor < lo) lo = floor;
        if (seen < rank) hi = floor + (b < EXSTAT_FINE_BINS ? 1 : EXSTAT_COARSE_MS);
        seen += bins[b];
    }
    double step = nice_step(hi - lo, 40);
    if (step < 1) step = 1;  // the bins are 1 ms at their finest
    lo = floor(lo / step) * step;
    int32_t bars = (int32_t)ceil((hi - lo) / step);
    if (bars < 1) bars = 1;
    if (bars > 60) bars = 60;
    std::vector<int64_t> counts((size_t)bars, 0);
    int64_t beyond = 0;
    for (int32_t b = 0; b < EXSTAT_BINS; b++) {
        if (!bins[b]) continue;
        int32_t i = (int32_t)((exstat_bin_floor(b) - lo) / step);
        if (i >= bars)
            beyond += bins[b];
        else
            counts[(size_t)(i < 0 ? 0 : i)] += bins[b];
    }
    int64_t most = 1;
    for (int64_t c : counts) most = c > most ? c : most;
    if (beyond > most) most = beyond;
    double yStep = nice_step((double)most, 4);
    if (yStep < 1) yStep = 1;
    int32_t yTicks = (int32_t)ceil((double)most / yStep);
    double yTop = yStep * yTicks;
    const double left = 52, right = 340, top = 30, bottom = 170, w = 360, h = 214;
    double slots = bars + (beyond ? 1.5 : 0);
    double bw = (right - left) / slots;
    auto xOf = [&](double ms) { return left + (ms - lo) / step * bw; };
    auto yOf = [&](double c) { return bottom - c / yTop * (bottom - top); };
    add(out, "<svg class=\"chart\" id=\"hist-%d\" viewBox=\"0 0 %.0f %.0f\" role=\"img\">", (int)id, w, h);
    *out += "<title>Reply times at address " + address_text(address) + "</title>";
    // Legend.
    add(out, "<rect x=\"%.0f\" y=\"6\" width=\"10\" height=\"10\" class=\"bar\"/>", left);
    add(out, "<text x=\"%.0f\" y=\"15\" class=\"legend\">replies per %s ms</text>", left + 14, ms_text(step).c_str());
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
        add(out, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" class=\"bar\"/>", n1(xOf(lo + i * step)).c_str(),
            n1(y).c_str(), n1(bw > 2 ? bw - 1 : bw).c_str(), n1(bottom - y).c_str());
    }
    if (beyond) {
        double x = left + (bars + 0.5) * bw, y = yOf((double)beyond);
        add(out, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" class=\"bar beyond\"/>", n1(x).c_str(),
            n1(y).c_str(), n1(bw).c_str(), n1(bottom - y).c_str());
        add(out, "<text x=\"%s\" y=\"%s\" class=\"tick\" text-anchor=\"middle\">more</text>", n1(x + bw / 2).c_str(),
            n1(y - 3).c_str());
    }
    double xStep = nice_step(bars * step, 5);
    double firstTick = ceil(lo / xStep) * xStep;
    int32_t xTicks = (int32_t)floor((lo + bars * step - firstTick) / xStep + 1e-9);
    for (int32_t k = 0; k <= xTicks && k <= 20; k++) {
        double ms = firstTick + k * xStep;
        double x = xOf(ms);
        add(out, "<line x1=\"%s\" y1=\"%.0f\" x2=\"%s\" y2=\"%.0f\" class=\"axis\"/>", n1(x).c_str(), bottom,
            n1(x).c_str(), bottom + 4);
        add(out, "<text x=\"%s\" y=\"%.0f\" class=\"tick\" text-anchor=\"middle\">%s</text>", n1(x).c_str(),
            bottom + 15, ms_text(ms).c_str());
    }
    add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"axis\"/>", left, bottom, right, bottom);
    add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"axis\"/>", left, top, left, bottom);
    add(out, "<text x=\"%.0f\" y=\"%.0f\" class=\"label\" text-anchor=\"middle\">reply time, ms</text>",
        (left + right) / 2, bottom + 32);
    add(out,
        "<text x=\"12\" y=\"%.0f\" class=\"label\" text-anchor=\"middle\" transform=\"rotate(-90 12 %.0f)\">"
        "replies</text>",
        (top + bottom) / 2, (top + bottom) / 2);
    // The marks, from the table's figures, where they fall inside the chart.
    struct {
        double ms;
        const char *kind;
        const char *name;
    } marks[] = {{f.medianMs, "median", "median"}, {f.p95Ms, "p95", "p95"}};
    int32_t k = 0;
    for (auto &m : marks) {
        double x = xOf(m.ms + 0.5);
        if (m.ms >= lo + bars * step && beyond) x = left + (bars + 1) * bw;
        if (f.timed <= 0 || x < left || x > right) continue;
        add(out, "<line x1=\"%s\" y1=\"%.0f\" x2=\"%s\" y2=\"%.0f\" class=\"%s\"/>", n1(x).c_str(), top, n1(x).c_str(),
            bottom, m.kind);
        add(out, "<text x=\"%s\" y=\"%.0f\" class=\"mark\">%s %s ms</text>", n1(x + 3).c_str(), top + 10 + 11 * k,
            m.name, ms_text(m.ms).c_str());
        k++;
    }
    *out += "</svg>";
}

struct RptSeries {
    const char *name;
    const char *kind;  // its class: line style or marker
    double RptBin::*field;
};

// The session's timeline: exchanges and time-outs per minute, the rarer faults per minute as
// marks, the bytes thrown away per minute as bars, the line's downs shaded across all three.
static void timeline_svg(std::string *out, int32_t id)
{
    const RptSession &s = rpt.session;
    double span = s.last - s.first;
    if (!(span > 0)) span = 1;
    int32_t last = bin_index(span);
    int32_t used = last < RPT_BINS ? last + 1 : RPT_BINS;
    double perMinute = 60 / s.binWidth;
    const double left = 64, right = 704, w = 720, h = 392;
    const double aTop = 50, aBottom = 164, bTop = 186, bBottom = 264, cTop = 286, cBottom = 334;
    double xScale = (right - left) / (used * s.binWidth);
    auto xOf = [&](double t) { return left + t * xScale; };
    auto most = [&](std::initializer_list<double RptBin::*> fields) {
        double m = 0;
        for (int32_t i = 0; i < used; i++)
            for (auto f : fields) m = s.bins[i].*f * perMinute > m ? s.bins[i].*f * perMinute : m;
        return m;
    };
    add(out, "<svg class=\"chart timeline\" id=\"timeline-%d\" viewBox=\"0 0 %.0f %.0f\" role=\"img\">", (int)id, w, h);
    *out += "<title>Timeline of the session</title>";
    add(out,
        "<defs><pattern id=\"down-%d\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
        "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" class=\"downfill\"/>"
        "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" class=\"hatch\"/></pattern></defs>",
        (int)id);
    // Legend, two rows.
    struct {
        const char *name;
        const char *kind;
        int32_t marker;
    } legend[] = {{"exchanges", "s-exchanges", 0},
                  {"time-outs", "s-timeouts", 0},
                  {"bad check bytes", "m-bad", 1},
                  {"echoes", "m-echo", 2},
                  {"refusals", "m-refusal", 3},
                  {"discarded bytes", "bar", 4},
                  {"line down", "", 5}};
    for (int32_t i = 0; i < 7; i++) {
        int32_t legendRow = i / 4;  // four to a row
        double x = left + (i % 4) * 160, y = 10 + legendRow * 16;
        const char *kind = legend[i].kind;
        switch (legend[i].marker) {
        case 0:
            add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"%s\"/>", x, y, x + 18, y, kind);
            break;
        case 1: add(out, "<circle cx=\"%.0f\" cy=\"%.0f\" r=\"3.5\" class=\"%s\"/>", x + 9, y, kind); break;
        case 2:
            add(out, "<rect x=\"%.0f\" y=\"%.0f\" width=\"7\" height=\"7\" class=\"%s\"/>", x + 5.5, y - 3.5, kind);
            break;
        case 3:
            add(out, "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fZ\" class=\"%s\"/>", x + 9, y - 4.5, x + 13.5, y + 3.5,
                x + 4.5, y + 3.5, kind);
            break;
        case 4:
            add(out, "<rect x=\"%.0f\" y=\"%.0f\" width=\"14\" height=\"8\" class=\"%s\"/>", x + 2, y - 4, kind);
            break;
        default:
            add(out, "<rect x=\"%.0f\" y=\"%.0f\" width=\"18\" height=\"10\" fill=\"url(#down-%d)\" class=\"down\"/>",
                x, y - 5, (int)id);
        }
        add(out, "<text x=\"%.0f\" y=\"%.0f\" class=\"legend\">%s</text>", x + 24, y + 4, legend[i].name);
    }
    // The line's downs, shaded through every panel.
    for (int32_t i = 0; i < used; i++) {
        if (s.bins[i].downSeconds <= 0) continue;
        double x = xOf(i * s.binWidth), width = s.bins[i].downSeconds * xScale;
        add(out, "<rect x=\"%s\" y=\"%.0f\" width=\"%s\" height=\"%.0f\" fill=\"url(#down-%d)\" class=\"down\"/>",
            n1(x).c_str(), aTop, n1(width < 1 ? 1 : width).c_str(), cBottom - aTop, (int)id);
    }
    // Each panel: its frame, its y ticks and its unit.
    struct {
        double top, bottom, most;
        const char *unit;
    } panels[] = {{aTop, aBottom, most({&RptBin::requests, &RptBin::timeouts}), "exchanges and time-outs per minute"},
                  {bTop, bBottom, most({&RptBin::checkBad, &RptBin::echoes, &RptBin::refusals}),
                   "bad check bytes, echoes and refusals per minute"},
                  {cTop, cBottom, most({&RptBin::discarded}), "bytes discarded per minute"}};
    double tops[3];
    for (int32_t p = 0; p < 3; p++) {
        double m = panels[p].most > 0 ? panels[p].most : 1;
        double step = nice_step(m, p == 0 ? 4 : p == 1 ? 2 : 1);
        tops[p] = step * ceil(m / step);
        int32_t ticks = (int32_t)lround(tops[p] / step);
        for (int32_t t = 0; t <= ticks; t++) {
            double y = panels[p].bottom - (panels[p].bottom - panels[p].top) * t / ticks;
            add(out, "<line x1=\"%.0f\" y1=\"%s\" x2=\"%.0f\" y2=\"%s\" class=\"grid\"/>", left, n1(y).c_str(), right,
                n1(y).c_str());
            add(out, "<text x=\"%.0f\" y=\"%s\" class=\"tick\" text-anchor=\"end\">%s</text>", left - 4,
                n1(y + 3).c_str(), tick_text(step * t).c_str());
        }
        add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"axis\"/>", left, panels[p].top, left,
            panels[p].bottom);
        add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"axis\"/>", left, panels[p].bottom,
            right, panels[p].bottom);
        add(out, "<text x=\"%.0f\" y=\"%.0f\" class=\"label\">%s</text>", left + 4, panels[p].top - 5, panels[p].unit);
    }
    auto yOf = [&](int32_t p, double v) {
        return panels[p].bottom - v * perMinute / tops[p] * (panels[p].bottom - panels[p].top);
    };
    // Panel A: two lines.
    RptSeries lines[] = {{"exchanges", "s-exchanges", &RptBin::requests},
                         {"time-outs", "s-timeouts", &RptBin::timeouts}};
    for (const RptSeries &series : lines) {
        add(out, "<polyline class=\"%s\" points=\"", series.kind);
        for (int32_t i = 0; i < used; i++) {
            double x = xOf((i + 0.5) * s.binWidth);
            add(out, "%s%s,%s", i ? " " : "", n1(x).c_str(), n1(yOf(0, s.bins[i].*series.field)).c_str());
        }
        *out += "\"/>";
    }
    // Panel B: marks where anything happened.
    RptSeries marks[] = {{"bad", "m-bad", &RptBin::checkBad},
                         {"echo", "m-echo", &RptBin::echoes},
                         {"refusal", "m-refusal", &RptBin::refusals}};
    for (int32_t k = 0; k < 3; k++) {
        for (int32_t i = 0; i < used; i++) {
            double v = s.bins[i].*marks[k].field;
            if (v <= 0) continue;
            double x = xOf((i + 0.5) * s.binWidth), y = yOf(1, v);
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
    // Panel C: bars.
    double barWidth = s.binWidth * xScale;
    for (int32_t i = 0; i < used; i++) {
        double v = s.bins[i].discarded;
        if (v <= 0) continue;
        double y = yOf(2, v);
        add(out, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" class=\"bar\"/>",
            n1(xOf(i * s.binWidth) + (barWidth > 3 ? 0.5 : 0)).c_str(), n1(y).c_str(),
            n1(barWidth > 3 ? barWidth - 1 : barWidth).c_str(), n1(cBottom - y).c_str());
    }
    // The time axis: the wall clock where the session gives it, else the time since its start.
    double total = used * s.binWidth;
    static const double steps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                   600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    double step = steps[sizeof steps / sizeof steps[0] - 1];
    for (double candidate : steps)
        if (total / candidate <= 8) {
            step = candidate;
            break;
        }
    if (total / step > 8) step = nice_step(total, 8);
    int32_t tTicks = (int32_t)floor(total / step + 1e-9);
    for (int32_t k = 0; k <= tTicks && k <= 20; k++) {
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
        add(out, "<text x=\"%s\" y=\"%.0f\" class=\"tick\" text-anchor=\"middle\">%s</text>", n1(x).c_str(),
            cBottom + 16, label.c_str());
    }
    add(out, "<text x=\"%.0f\" y=\"%.0f\" class=\"label\" text-anchor=\"middle\">%s (each point: %s)</text>",
        (left + right) / 2, h - 22, s.stamp[0] ? "wall clock" : "time since the session's start",
        duration_text(s.binWidth).c_str());
    *out += "</svg>";
}

// The last replies per function, address and screen's worth of pumps.
static void screens_html(std::string *out)
{
    const RptSession &s = rpt.session;
    if (s.lastReplies.empty()) return;
    *out += "<h3>Last replies, as the tester's screen showed them</h3>";
    int32_t shown = 0, notShown = 0;
    static uint8_t cells[RPT_ROWS][RPT_COLUMNS];
    for (const char *letter = "VTSPMFY"; *letter; letter++) {
        for (int32_t address = 0; address < RPT_ADDRESSES; address++) {
            int32_t perScreen = *letter == 'S' ? 4 : 8;
            for (int32_t group = 0; group < RPT_STATUSES / perScreen; group++) {
                uint32_t base = (uint32_t)(uint8_t)*letter << 16 | (uint32_t)address << 8;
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
                    memset(cells, 0, sizeof cells);
                    for (auto i = begin; i != end; ++i) {
                        const RptLastReply &r = i->second;
                        rpt.draw((uint8_t)*letter, (int32_t)(i->first & 0xFF), r.reply.data(), (int32_t)r.reply.size(),
                                 r.useSequence, r.statuses, cells);
                    }
                    int32_t last = 0;
                    for (int32_t row = 0; row < RPT_ROWS; row++)
                        for (int32_t c = 0; c < RPT_COLUMNS; c++)
                            if (cells[row][c] != 0 && cells[row][c] != ' ') last = row;
                    for (int32_t row = 0; row <= last; row++) {
                        for (int32_t c = 0; c < RPT_COLUMNS; c++) {
                            uint8_t b = cells[row][c];
                            if (b == 0)
                                *out += ' ';
                            else
                                frame_text(out, &b, 1);
                        }
                        *out += '\n';
                    }
                } else {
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
    if (notShown) add(out, "<p class=\"note\">%s more screens not shown.</p>", count_text(notShown).c_str());
    if (s.repliesNotKept)
        add(out, "<p class=\"note\">Replies of %s more pumps not kept.</p>", count_text(s.repliesNotKept).c_str());
}

static std::string start_field(const char *key)
{
    const RptSession &s = rpt.session;
    char value[256];
    if (!s.hasStart || !xfact_field(s.start.data(), (int32_t)s.start.size(), key, value, sizeof value)) return "";
    return value;
}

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
    if (program.empty() && s.hasStart) program = monitor.empty() ? "ventra-sim" : "ventra-sim, line monitor";
    if (!start_field("version").empty()) program += " " + start_field("version");
    fact(out, "Program", escaped(program));
    std::string from = s.stamp[0] ? time_text(s.first, 1) : "";
    std::string to = s.stamp[0] ? time_text(s.last, 1) : "";
    if (s.stamp[0]) {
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
        std::string device = start_field("device");
        std::string pair = device.size() == 1 && device[0] >= '0' && device[0] <= '9'
                               ? device + " (addresses 0" + device + " and 1" + device + ")"
                               : device;
        fact(out, "Device", escaped(pair));
    }
    std::string functions;
    // The summary's order of letters first, then any other byte a request carried.
    std::string order = exstatLetters;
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
    if (!s.hasSummaryDiscarded) {
        ExstatFigures f;
        exstat_figures(EXSTAT_OVERALL, &f);
        discarded = f.discarded + s.noiseBytes;
    }
    if (discarded) fact(out, "Bytes discarded", count_text(discarded));
    if (s.refusals) fact(out, "Refusals", count_text(s.refusals));
    std::string lines;
    add(&lines, "%s to %s", count_text(s.firstLine).c_str(), count_text(s.lastLine).c_str());
    fact(out, "Lines of the capture", lines);
    *out += "</tbody></table></div>";
}

// "Device 03 answered 98.7 % of 1,204 requests; 3 line-downs, the longest 41 s".
static std::string verdict_text(const std::vector<RptRow> &rows)
{
    const RptSession &s = rpt.session;
    std::string out;
    std::vector<const RptRow *> addresses;
    for (const RptRow &r : rows)
        if (r.name != "All") addresses.push_back(&r);
    if (s.exchanges == 0 && (rows.empty() || rows.back().figures.requests == 0))
        return "No exchange in this session: no request got an outcome.";
    size_t listed = 0;
    for (const RptRow *r : addresses) {
        if (listed == 4) {
            add(&out, "; %s more addresses", count_text((int64_t)(addresses.size() - listed)).c_str());
            break;
        }
        const ExstatFigures &f = r->figures;
        double share = f.requests ? 100.0 * (double)f.replies / (double)f.requests : 0;
        char percent[16];
        snprintf(percent, sizeof percent, "%.1f", share);
        if (strcmp(percent, "100.0") == 0 && f.replies < f.requests) snprintf(percent, sizeof percent, "99.9");
        out += (listed ? "; device " : "Device ") + r->name + " answered " + percent + " % of " +
               count_text(f.requests) + (f.requests == 1 ? " request" : " requests");
        if (f.checkBad) out += ", " + count_text(f.checkBad) + " with a bad check byte";
        listed++;
    }
    if (s.lineDowns)
        out += "; " + count_text(s.lineDowns) + (s.lineDowns == 1 ? " line-down of " : " line-downs, the longest ") +
               duration_text(s.longestDown);
    else
        out += "; the line stayed up";
    return out + ".";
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
        std::stable_sort(s.events.begin(), s.events.end(), event_before);
        *out += "<div class=\"wide\"><table class=\"events\"><thead><tr><th>Time</th><th>Event</th><th>Addr</th>"
                "<th>What</th></tr></thead><tbody>";
        for (const RptEvent &e : s.events) *out += "<tr><td>" + time_text(e.seconds, 0) + "</td>" + e.html + "</tr>";
        *out += "</tbody></table></div>";
    }
    if (s.eventsLeftOut)
        add(out, "<p class=\"note\">%s more events not listed (the list keeps the first %d).</p>",
            count_text(s.eventsLeftOut).c_str(), (int)RPT_MAX_EVENTS);
    if (s.singleTimeouts)
        add(out, "<p class=\"note\">%s single time-outs (a reply came right after) are counted in the table.</p>",
            count_text(s.singleTimeouts).c_str());
}

// The table's rows: the summary's figures where the session has them, else the lines'.
static std::vector<RptRow> table_rows(std::string *source)
{
    const RptSession &s = rpt.session;
    std::vector<RptRow> rows;
    ExstatFigures all;
    exstat_figures(EXSTAT_OVERALL, &all);
    if (s.hasSummary) {
        for (auto &a : s.summaryOf) rows.push_back(RptRow{address_text(a.first), a.second});
        rows.push_back(RptRow{"All", s.summaryAll});
        const ExstatFigures &f = s.summaryAll;
        *source = "From the log's summary lines, written when the run ended.";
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
    std::string verdict = verdict_text(rows);
    add(&out, "<section class=\"session\" id=\"session-%d\"><h2>", (int)s.number);
    out += heading + "</h2><p class=\"verdict\">" + verdict + "</p>";
    if (!s.hasStart)
        out += "<p class=\"note\">These lines come before any start note: the capture's head is missing.</p>";
    facts_html(&out, rows);
    out += "<h3>Per address</h3>";
    stats_table(&out, rows);
    out += "<p class=\"note\">" + source +
           " Reply time: from the request's last byte written to the reply's check byte read.</p>";
    if (s.exchanges > 0) {
        out += "<h3>Reply times</h3><div class=\"charts\">";
        int32_t drawn = 0, left = 0;
        for (const RptRow &r : rows) {
            if (r.name == "All") continue;
            int32_t address = (int32_t)strtol(r.name.c_str(), nullptr, 10);
            ExstatFigures f;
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
    }
    events_html(&out);
    screens_html(&out);
    out += "</section>";
    add(&section->entry, "<li><a href=\"#session-%d\">", (int)s.number);
    section->entry += heading + "</a>: " + verdict + "</li>";
}

static void end_session(void)
{
    RptSession &s = rpt.session;
    if (!s.seen) return;
    if (rpt.running && !s.hasSummary) {
        // A run still going: the request in flight has no outcome yet, and is no figure.
        s.running = 1;
        if (s.openAddress >= 0) exstat_withdraw(s.openAddress, s.openLetter);
    }
    // Bytes no request came after: overall only.
    if (s.waitingDiscard) exstat_discarded(EXSTAT_ADDRESSES, s.waitingDiscard);
    s.waitingDiscard = 0;
    for (int32_t a = 0; a < RPT_ADDRESSES; a++)
        if (s.runs[a].count) end_run(a);
    if (s.downSince >= 0) line_up(s.last, 1);
    // The timeline spans the whole session, up to its last line of any kind.
    bins_cover(s.last - s.first);
    RptSection section;
    section.number = s.number;
    section_html(&section);
    rpt.fullBytes += section.full.size();
    rpt.sections.push_back(std::move(section));
    // The newest sessions stay whole; the oldest are shortened to their line in the list.
    for (RptSection &old : rpt.sections) {
        if (rpt.fullBytes <= RPT_FULL_BUDGET || &old == &rpt.sections.back()) break;
        if (old.full.empty()) continue;
        rpt.fullBytes -= old.full.size();
        std::string().swap(old.full);
        rpt.shortened++;
    }
    while ((int32_t)rpt.sections.size() > RPT_MAX_LISTED) {
        rpt.sections.pop_front();
        rpt.notListed++;
    }
}

static const char style[] =
    "body{font-family:system-ui,-apple-system,'Segoe UI',Roboto,Arial,sans-serif;margin:0 auto;max-width:60rem;"
    "padding:0 1rem 2rem;color:#111;background:#fff;line-height:1.4}"
    "h1{font-size:1.6rem;margin:1rem 0 .3rem}h2{font-size:1.3rem;margin:2rem 0 .4rem;border-bottom:2px solid #333}"
    "h3{font-size:1.05rem;margin:1.2rem 0 .4rem}"
    ".verdict{font-size:1.1rem;font-weight:600;margin:.4rem 0}"
    ".note{color:#444;font-size:.9rem}"
    ".wide{overflow-x:auto;max-width:100%}"
    "table{border-collapse:collapse;margin:.3rem 0;font-size:.92rem}"
    "th,td{border:1px solid #999;padding:.2rem .45rem;text-align:left;vertical-align:top}"
    "table.stats td{text-align:right;font-variant-numeric:tabular-nums}table.stats tr.all{font-weight:700}"
    "table.facts th{background:#eee;font-weight:600}thead th{background:#e4e4e4}"
    "code{font-family:ui-monospace,'DejaVu Sans Mono',Consolas,monospace;font-size:.85rem;word-break:break-all}"
    ".ph{border:1px solid #888;border-radius:2px;font-size:.75em;padding:0 1px;color:#333}"
    ".more{color:#444;font-size:.85rem}"
    ".charts{display:flex;flex-wrap:wrap;gap:.6rem}"
    "figure{margin:.3rem 0}figcaption{font-size:.9rem;color:#333}"
    "svg.chart{width:100%;max-width:360px;height:auto;border:1px solid #ccc;background:#fff}"
    "svg.timeline{max-width:720px}"
    "svg text{font-family:system-ui,Arial,sans-serif;fill:#111}"
    "svg .tick{font-size:10px}svg .label{font-size:11px}svg .legend{font-size:11px}svg .mark{font-size:10px}"
    "svg .axis{stroke:#111;stroke-width:1}svg .grid{stroke:#ddd;stroke-width:1}"
    "svg .bar{fill:#777;stroke:none}svg .beyond{fill:#bbb}"
    "svg .median{stroke:#000;stroke-width:2}svg .p95{stroke:#000;stroke-width:2;stroke-dasharray:5 3}"
    "svg .s-exchanges{fill:none;stroke:#000;stroke-width:2}"
    "svg .s-timeouts{fill:none;stroke:#555;stroke-width:2;stroke-dasharray:6 3}"
    "svg .m-bad{fill:#fff;stroke:#000;stroke-width:1.5}svg .m-echo{fill:#000}"
    "svg .m-refusal{fill:#888;stroke:#000}svg .downfill{fill:#eee}svg .hatch{stroke:#999;stroke-width:2}"
    "svg .down{stroke:none}"
    "figure.screen pre{font-family:ui-monospace,'DejaVu Sans Mono',Consolas,monospace;font-size:.78rem;"
    "line-height:1.15;background:#f6f6f6;border:1px solid #bbb;padding:.4rem;overflow-x:auto;margin:.2rem 0}"
    "ul.sessions li{margin:.2rem 0}"
    "@media (max-width:40rem){body{padding:0 .5rem}table{font-size:.8rem}figure.screen pre{font-size:.6rem}}"
    "@page{size:A4;margin:12mm}"
    "@media print{body{max-width:none;padding:0;font-size:10pt}.wide{overflow:visible}"
    "table,figure,svg,pre,tr,.verdict{break-inside:avoid;page-break-inside:avoid}"
    "thead{display:table-header-group}h2,h3{break-after:avoid;page-break-after:avoid}"
    "section.session{break-before:page;page-break-before:always}"
    "svg.chart{border:none}a{color:inherit;text-decoration:none}}";

static void page_html(const CaprCapture &capture, const char *maker)
{
    std::string &p = rpt.page;
    p.clear();
    const char *name = rpt.name;
    const char *base = name;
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
    add(&p, "</code>: %s lines, %s %s, %s exchanges.</p>", count_text(capture.lines).c_str(),
        count_text(sessions).c_str(), sessions == 1 ? "session" : "sessions", count_text(rpt.exchanges).c_str());
    if (rpt.exchanges == 0)
        p += "<p class=\"verdict\">The capture holds no exchange: no request in it got a reply or a time-out.</p>";
    if (capture.cutLast)
        add(&p, "<p class=\"note\">Line %s is cut short (the capture ends inside it): skipped.</p>",
            count_text(capture.cutLast).c_str());
    int32_t otherSkipped = capture.skipped - (capture.cutLast ? 1 : 0);
    if (otherSkipped > 0)
        add(&p, "<p class=\"note\">%s lines are not trace lines and were skipped; the first is line %s.</p>",
            count_text(otherSkipped).c_str(), count_text(capture.firstSkipped).c_str());
    p += "</header><nav><h2>Sessions, newest first</h2><ul class=\"sessions\">";
    for (auto s = rpt.sections.rbegin(); s != rpt.sections.rend(); ++s) {
        if (!s->full.empty()) {
            p += s->entry;
            continue;
        }
        // A shortened session: its line without the link.
        std::string entry = s->entry;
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

static int32_t make(const CaprCapture &capture)
{
    // Only the last run can be under way.
    rpt.running = rpt.running || capture.stillWritten;
    end_session();
    return capture.used > 0;
}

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
    rpt.exchanges = 0;
}

int32_t rpt_make_text(const char *bytes, size_t size, const char *name, RptScreenDraw draw, std::string *html)
{
    begin(name, draw);
    CaprSinks sinks = {take_exchange, take_line, nullptr, 1, 0};
    CaprCapture capture;
    capr_stream_text(bytes, size, &sinks, &capture);
    if (!make(capture)) return 0;
    page_html(capture, "the field report");
    html->swap(rpt.page);
    rpt.sections.clear();
    return 1;
}

int32_t rpt_write(const std::vector<std::string> &paths, const char *output, RptScreenDraw draw, const char *maker,
                  int32_t running, std::string *notes, int32_t *status)
{
    notes->clear();
    for (const std::string &path : paths)
        if (strcmp(output, "-") != 0 && xfact_same_file(path.c_str(), output)) {
            *notes = std::string(output) + ": the report would overwrite the capture";
            *status = 2;
            return 0;
        }
    // Several captures (a log rotated by day, the logs of one site) are one site: their runs
    // in the order they were made.
    std::vector<std::string> ordered = xfact_in_time_order(paths);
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
        if (capture.firstSkipped == 0 && one.firstSkipped)
            capture.firstSkipped = capture.lines - one.lines + one.firstSkipped;
        capture.skipped += one.skipped;
        capture.sessions += one.sessions;
        capture.paired += one.paired;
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
    errno = 0;
    FILE *out = strcmp(output, "-") == 0 ? stdout : fopen(output, "wb");
    int32_t written = out && fwrite(rpt.page.data(), 1, rpt.page.size(), out) == rpt.page.size();
    int32_t closed = out && (out == stdout ? fflush(out) == 0 : fclose(out) == 0);
    std::string().swap(rpt.page);
    if (!written || !closed) {
        *notes = std::string(output) + ": " + strerror(errno ? errno : EIO);
        if (out && out != stdout) remove(output);
        *status = 1;
        return 0;
    }
    *notes += lacks;
    *status = 0;
    return 1;
}
