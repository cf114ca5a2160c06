// The capture reader.
#include "trace/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/file.h>
#endif

#include "trace/file_flags.h"

struct CaprCursor {
    const char *at;
    const char *end;
};

static int32_t at_field_end(const CaprCursor *c);

static int32_t hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A decimal number of at most digits digits; -1 when there is none.
static int64_t number(CaprCursor *c, int32_t digits)
{
    int64_t value = 0;
    int32_t n = 0;
    while (c->at < c->end && *c->at >= '0' && *c->at <= '9' && n < digits) {
        value = value * 10 + (*c->at - '0');
        c->at++;
        n++;
    }
    return n ? value : -1;
}

// A count a summary or a note carries: digits only, and it must fit an int64_t. A sign, an
// overflow or anything after the digits makes it no count: the line is refused, never summed.
static int32_t count(CaprCursor *c, int64_t *out)
{
    int64_t value = 0;
    int32_t n = 0;
    while (c->at < c->end && *c->at >= '0' && *c->at <= '9') {
        int32_t d = *c->at - '0';
        if (value > (INT64_MAX - d) / 10) return 0;
        value = value * 10 + d;
        c->at++;
        n++;
    }
    if (n == 0 || !at_field_end(c)) return 0;
    *out = value;
    return 1;
}

// Seconds or milliseconds: digits, optionally a point and more digits. No exponent, no
// sign: the writers never make them, and strtod would read past the field.
static int32_t decimal(CaprCursor *c, double *out)
{
    const char *start = c->at;
    double value = 0;
    int32_t digits = 0;
    while (c->at < c->end && *c->at >= '0' && *c->at <= '9' && digits < 15) {
        value = value * 10 + (*c->at++ - '0');
        digits++;
    }
    if (c->at < c->end && *c->at == '.') {
        c->at++;
        double scale = 0.1;
        int32_t decimals = 0;
        while (c->at < c->end && *c->at >= '0' && *c->at <= '9' && decimals < 9) {
            value += (*c->at++ - '0') * scale;
            scale /= 10;
            decimals++;
        }
    }
    if (digits == 0 || c->at == start) return 0;
    *out = value;
    return 1;
}

static int32_t at_field_end(const CaprCursor *c)
{
    return c->at == c->end || *c->at == ' ';
}

// The value of a plain field: everything up to the next blank.
static void skip_value(CaprCursor *c)
{
    while (c->at < c->end && *c->at != ' ') c->at++;
}

static int32_t read_command(CaprCursor *c, int32_t *out)
{
    if (c->end - c->at >= 4 && c->at[0] == '\\' && c->at[1] == 'x') {
        int32_t hi = hex_digit(c->at[2]), lo = hex_digit(c->at[3]);
        if (hi < 0 || lo < 0) return 0;
        *out = hi * 16 + lo;
        c->at += 4;
        return at_field_end(c);
    }
    if (c->at == c->end) return 0;
    *out = (uint8_t)*c->at++;
    return at_field_end(c);
}

static int32_t read_hex(CaprCursor *c, int32_t length, CaprLine *line)
{
    if (length < 0 || length > TRL_MAX_BYTES) return 0;
    for (int32_t i = 0; i < length; i++) {
        if (i > 0) {
            if (c->at == c->end || *c->at != ' ') return 0;
            c->at++;
        }
        if (c->end - c->at < 2) return 0;
        int32_t hi = hex_digit(c->at[0]), lo = hex_digit(c->at[1]);
        if (hi < 0 || lo < 0) return 0;
        line->bytes[i] = (uint8_t)(hi * 16 + lo);
        c->at += 2;
    }
    line->length = length;
    return at_field_end(c);
}

// A quoted text: skipped (hex= holds the bytes), but its end must be found, since it may
// hold blanks and escaped quotes.
static int32_t skip_text(CaprCursor *c)
{
    if (c->at == c->end || *c->at != '"') return 0;
    c->at++;
    while (c->at < c->end) {
        char ch = *c->at++;
        if (ch == '\\') {
            if (c->at == c->end) return 0;
            c->at++;
        } else if (ch == '"') {
            return at_field_end(c);
        }
    }
    return 0;
}

static int32_t event_of(const char *word, int32_t length)
{
    static const char *const names[] = {"rx", "tx", "drop", "noise", "timeout", "fault", "note", "summary"};
    for (int32_t i = 0; i < (int32_t)(sizeof names / sizeof names[0]); i++)
        if ((int32_t)strlen(names[i]) == length && memcmp(names[i], word, (size_t)length) == 0) return i;
    return -1;
}

static int32_t key_is(const char *key, int32_t length, const char *name)
{
    return (int32_t)strlen(name) == length && memcmp(key, name, (size_t)length) == 0;
}

// The counts a note carries (note discarded bytes=N, note echo ... bytes=N, the scan's).
static int32_t note_count_key(const char *key, int32_t length)
{
    // refused=, good= and timeouts= of a note are the pump story's counts, not a reply's mark.
    static const char *const keys[] = {"bytes",    "written", "found", "probes",  "exchanges",
                                       "requests", "skipped", "good",  "refused", "timeouts"};
    for (const char *k : keys)
        if (key_is(key, length, k)) return 1;
    return 0;
}

// A value of a summary line: every key but addr= is a count (requests=, V=, refused=, ...)
// or, ending in -ms, a reply time ("-" before the first reply). A value that is neither (a
// negative one, one that does not fit) makes the line no summary.
static int32_t summary_value(CaprCursor *c, const char *key, int32_t length)
{
    if (c->at < c->end && *c->at == '-' && (c->at + 1 == c->end || c->at[1] == ' ')) {
        c->at++;
        return 1;
    }
    if (length > 3 && memcmp(key + length - 3, "-ms", 3) == 0) {
        double ms;
        return decimal(c, &ms) && at_field_end(c);
    }
    int64_t value;
    return count(c, &value);
}

int32_t capr_parse_line(const char *text, int32_t length, CaprLine *line)
{
    CaprCursor c = {text, text + length};
    if (length > 0 && text[length - 1] == '\r') c.end--;
    for (const char *p = c.at; p < c.end; p++)
        if (*p == 0 || *p == '\n') return 0;  // binary junk

    line->address = line->command = line->sequence = line->check = -1;
    line->replyMs = -1;
    line->refused = 0;
    line->count = -1;
    line->echoBytes = line->noiseBytes = line->afterBytes = 0;
    line->hasBytes = 0;
    line->length = 0;
    line->word[0] = 0;
    line->testerSide = 0;

    if (!decimal(&c, &line->seconds) || c.at == c.end || *c.at != ' ') return 0;
    c.at++;
    const char *word = c.at;
    while (c.at < c.end && *c.at != ' ') c.at++;
    line->event = event_of(word, (int32_t)(c.at - word));
    if (line->event < 0) return 0;

    int32_t declared = -1;  // len=
    int32_t first = 1;
    while (c.at < c.end) {
        if (*c.at != ' ') return 0;
        c.at++;
        const char *key = c.at;
        while (c.at < c.end && *c.at != '=' && *c.at != ' ') c.at++;
        int32_t keyLength = (int32_t)(c.at - key);
        if (c.at == c.end || *c.at == ' ') {
            // A bare word: a note's first one names it (start, hangup, line-up ...). Later
            // ones in a note or summary (a path with a blank) are passed over.
            if (line->event != CAPR_NOTE && line->event != CAPR_SUMMARY) return 0;
            if (first && line->event == CAPR_NOTE && keyLength > 0 && keyLength < CAPR_WORD_SIZE) {
                memcpy(line->word, key, (size_t)keyLength);
                line->word[keyLength] = 0;
            }
            first = 0;
            continue;
        }
        c.at++;  // '='
        if (first && line->event == CAPR_NOTE && keyLength < CAPR_WORD_SIZE) {
            // A note that opens with key=value (type=NAME addr=NN): the key names it.
            memcpy(line->word, key, (size_t)keyLength);
            line->word[keyLength] = 0;
        }
        first = 0;
        if (line->event == CAPR_SUMMARY && !key_is(key, keyLength, "addr")) {
            if (!summary_value(&c, key, keyLength)) return 0;
        } else if (line->event == CAPR_NOTE && note_count_key(key, keyLength)) {
            int64_t v;
            if (!count(&c, &v)) return 0;
            if (key_is(key, keyLength, "bytes")) line->count = v;
        } else if (key_is(key, keyLength, "echo-bytes") || key_is(key, keyLength, "noise-bytes") ||
                   key_is(key, keyLength, "after-bytes")) {
            int64_t v;
            if (!count(&c, &v) || v > TRL_MAX_BYTES) return 0;
            int32_t *to = key[0] == 'e' ? &line->echoBytes : key[0] == 'n' ? &line->noiseBytes : &line->afterBytes;
            *to = (int32_t)v;
        } else if (key_is(key, keyLength, "addr")) {
            int64_t v = number(&c, 2);
            if (v < 0 || !at_field_end(&c)) return 0;
            line->address = (int32_t)v;
        } else if (key_is(key, keyLength, "cmd")) {
            if (!read_command(&c, &line->command)) return 0;
        } else if (key_is(key, keyLength, "seq")) {
            if (c.at < c.end && *c.at == '-') {
                c.at++;
                line->sequence = -1;
            } else {
                if (c.end - c.at < 2 || hex_digit(c.at[0]) < 0 || hex_digit(c.at[1]) < 0) return 0;
                line->sequence = hex_digit(c.at[0]) * 16 + hex_digit(c.at[1]);
                c.at += 2;
            }
            if (!at_field_end(&c)) return 0;
        } else if (key_is(key, keyLength, "check")) {
            const char *value = c.at;
            skip_value(&c);
            if (key_is(value, (int32_t)(c.at - value), "ok"))
                line->check = 1;
            else if (key_is(value, (int32_t)(c.at - value), "bad"))
                line->check = 0;
            else
                return 0;
        } else if (key_is(key, keyLength, "len")) {
            int64_t v = number(&c, 6);
            if (v < 0 || !at_field_end(&c)) return 0;
            declared = (int32_t)v;
        } else if (key_is(key, keyLength, "hex")) {
            if (!read_hex(&c, declared, line)) return 0;
            line->hasBytes = 1;
        } else if (key_is(key, keyLength, "text")) {
            if (!skip_text(&c)) return 0;
        } else if (key_is(key, keyLength, "reply-ms")) {
            if (!decimal(&c, &line->replyMs) || !at_field_end(&c)) return 0;
        } else if (key_is(key, keyLength, "refused")) {
            int64_t v = number(&c, 1);
            if (v < 0 || v > 1 || !at_field_end(&c)) return 0;
            line->refused = (int32_t)v;
        } else if (key_is(key, keyLength, "program")) {
            const char *value = c.at;
            skip_value(&c);
            line->testerSide = key_is(value, (int32_t)(c.at - value), "ventra-tester");
        } else {
            skip_value(&c);  // a field this reader does not use
        }
    }

    switch (line->event) {
    case CAPR_RX:
    case CAPR_TX:
    case CAPR_DROP:
        // A frame has bytes: a line that claims none (len=0) is not a usable request or reply.
        return line->address >= 0 && line->command >= 0 && line->hasBytes && line->length > 0 &&
               line->echoBytes + line->noiseBytes + line->afterBytes < line->length;
    case CAPR_TIMEOUT: return line->address >= 0 && line->command >= 0;
    case CAPR_NOISE: return line->hasBytes;
    case CAPR_NOTE: return line->word[0] != 0;
    default: return 1;
    }
}

// The reader's state: the line being gathered across reads, and the exchange under way.
struct CaprStream {
    CaprCapture *capture;
    CaprSinks sinks;
    int32_t testerSide;
    int32_t hasCurrent;    // current is an exchange not yet handed on
    int32_t open;          // current waits for its outcome
    int32_t lastAnswered;  // current got a reply and no request came since: more may follow
    CaprExchange current;
    std::string line;      // the line so far, when a read ended inside it
    int32_t lineUnderWay;  // bytes of a line have come since the last line feed
    int32_t overlong;      // that line passed CAPR_MAX_LINE: the rest of it is passed over
};

static void hand_on(CaprStream *s)
{
    if (!s->hasCurrent) return;
    s->hasCurrent = 0;
    s->capture->paired++;
    if (s->sinks.exchange) s->sinks.exchange(&s->current, s->sinks.context);
}

static void close_session(CaprStream *s)
{
    // What became of an open request is unknown: leave it out.
    if (s->open) {
        s->hasCurrent = 0;
        s->capture->lastLeftOpen = s->current.line;
    }
    hand_on(s);
    s->open = 0;
    s->lastAnswered = 0;
}

static void add_request(CaprStream *s, const CaprLine &line, int32_t lineNumber)
{
    hand_on(s);  // an open one stays unanswered: the next request came
    CaprExchange &e = s->current;
    e.line = lineNumber;
    e.seconds = line.seconds;
    e.address = line.address;
    e.command = (uint8_t)line.command;
    e.sequence = line.sequence;
    e.request.assign(line.bytes, line.bytes + line.length);
    e.answered = 0;
    e.reply.clear();
    e.replyCut = 0;
    e.replyMs = -1;
    e.replyCheck = -1;
    e.refused = 0;
    s->hasCurrent = 1;
    s->open = 1;
    s->lastAnswered = 0;
}

static void add_reply(CaprStream *s, const CaprLine &line)
{
    if (!s->open && !s->lastAnswered) return;  // nothing asked: nothing to pair it with
    CaprExchange &e = s->current;
    if (s->open) {
        e.answered = 1;
        e.replyMs = line.replyMs;
        e.replyCheck = line.check;
        e.refused = line.refused;
    }
    const uint8_t *from = line.bytes + line.echoBytes + line.noiseBytes;
    int32_t length = line.length - line.echoBytes - line.noiseBytes - line.afterBytes;
    int32_t room = CAPR_MAX_REPLY - (int32_t)e.reply.size();
    int32_t kept = length < room ? length : room;
    e.reply.insert(e.reply.end(), from, from + kept);
    e.replyCut += length - kept;
    s->open = 0;
    s->lastAnswered = 1;
}

static void add_timeout(CaprStream *s)
{
    // An open request got none; a reply already taken is complete.
    hand_on(s);
    s->open = 0;
    s->lastAnswered = 0;
}

static void take(CaprStream *s, const CaprLine &line, int32_t lineNumber)
{
    int32_t request = s->testerSide ? CAPR_TX : CAPR_RX;
    int32_t reply = s->testerSide ? CAPR_RX : CAPR_TX;
    if (line.event == CAPR_NOTE && strcmp(line.word, "start") == 0) {
        close_session(s);
        s->testerSide = line.testerSide;
        s->capture->sessions++;
        return;
    }
    if (line.event == CAPR_SUMMARY) {
        close_session(s);
        return;
    }
    if (line.event == request && line.check != 0)
        add_request(s, line, lineNumber);
    else if (line.event == reply)
        add_reply(s, line);
    else if (line.event == CAPR_TIMEOUT)
        add_timeout(s);
}

// One whole line (without its line feed); overlong: it was longer than CAPR_MAX_LINE;
// skip: it is not to be used (a last line cut short, when the caller says so).
static void finish_line(CaprStream *s, const char *text, size_t length, int32_t overlong, int32_t skip)
{
    static CaprLine line;  // 2 kB of bytes: kept off the stack
    CaprCapture *c = s->capture;
    c->lines++;
    if (!skip && !overlong && length <= CAPR_MAX_LINE && capr_parse_line(text, (int32_t)length, &line)) {
        c->used++;
        take(s, line, c->lines);
        if (s->sinks.line) s->sinks.line(&line, text, (int32_t)length, c->lines, s->sinks.context);
    } else {
        c->skipped++;
        if (c->firstSkipped == 0) c->firstSkipped = c->lines;
    }
}

static void stream_begin(CaprStream *s, CaprCapture *capture, const CaprSinks *sinks)
{
    *capture = CaprCapture();
    s->capture = capture;
    s->sinks = *sinks;
    s->testerSide = s->hasCurrent = s->open = s->lastAnswered = 0;
    s->line.clear();
    s->lineUnderWay = s->overlong = 0;
}

// Bytes as they come: whole lines in them are read in place, a line cut by the end of
// the bytes is gathered (up to CAPR_MAX_LINE) until its line feed comes.
static void stream_feed(CaprStream *s, const char *bytes, size_t size)
{
    while (size > 0) {
        const char *newline = (const char *)memchr(bytes, '\n', size);
        size_t length = newline ? (size_t)(newline - bytes) : size;
        if (!s->lineUnderWay && newline) {
            finish_line(s, bytes, length, 0, 0);
        } else {
            s->lineUnderWay = 1;
            if (!s->overlong && s->line.size() + length > CAPR_MAX_LINE) {
                s->overlong = 1;
                s->line.clear();
            }
            if (!s->overlong) s->line.append(bytes, length);
            if (newline) {
                finish_line(s, s->line.data(), s->line.size(), s->overlong, 0);
                s->line.clear();
                s->lineUnderWay = s->overlong = 0;
            }
        }
        size_t taken = length + (newline ? 1 : 0);
        bytes += taken;
        size -= taken;
    }
}

static void stream_end(CaprStream *s)
{
    if (s->lineUnderWay) {
        finish_line(s, s->line.data(), s->line.size(), s->overlong, s->sinks.skipCutLast);
        s->capture->cutLast = s->capture->lines;
    }
    s->line.clear();
    s->lineUnderWay = s->overlong = 0;
    close_session(s);
}

static void keep_exchange(const CaprExchange *exchange, void *context)
{
    ((CaprCapture *)context)->exchanges.push_back(*exchange);
}

void capr_stream_text(const char *text, size_t size, const CaprSinks *sinks, CaprCapture *capture)
{
    CaprStream stream;
    stream_begin(&stream, capture, sinks);
    stream_feed(&stream, text, size);
    stream_end(&stream);
}

void capr_read_text(const char *text, size_t size, CaprCapture *capture)
{
    CaprSinks sinks = {keep_exchange, nullptr, capture, 0, 0};
    capr_stream_text(text, size, &sinks, capture);
}

// Why a path that is not a regular file is no capture; null for a regular file.
static const char *kind_refused(mode_t mode)
{
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a directory, not a capture file";
    if (S_ISFIFO(mode)) return "a FIFO or pipe, not a capture file (save the capture to a file)";
    if (S_ISCHR(mode)) return "a character device, not a capture file";
    if (S_ISBLK(mode)) return "a block device, not a capture file";
    if (S_ISSOCK(mode)) return "a socket, not a capture file";
    return "not a regular file, not a capture file";
}

static int32_t fail(std::string *error, const char *path, const std::string &reason)
{
    *error = std::string(path) + ": " + reason;
    return 0;
}

// The path opened for reading when it is a regular file within the size bound; -1 with the
// reason otherwise. Its kind is looked at before it is opened (opening a FIFO waits for a
// writer), and again on the descriptor, in case the path changed in between.
static int open_capture(const char *path, int64_t maxBytes, std::string *error)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        fail(error, path, strerror(errno));
        return -1;
    }
    const char *refused = kind_refused(st.st_mode);
    if (refused) {
        fail(error, path, refused);
        return -1;
    }
    // NOLINTNEXTLINE(misc-redundant-expression): on Windows the flags its C runtime lacks are 0 (file_flags.h)
    int fd = open(path, O_RDONLY | O_BINARY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(error, path, strerror(errno));
        return -1;
    }
    if (fstat(fd, &st) != 0)
        fail(error, path, strerror(errno));
    else if ((refused = kind_refused(st.st_mode)) != nullptr)
        fail(error, path, refused);
    else if (maxBytes > 0 && st.st_size > (off_t)maxBytes)
        fail(error, path, "larger than 256 MB, not a capture");
    else
        return fd;
    close(fd);
    return -1;
}

// A capture without an exchange: why, with the lines that tell.
static std::string why_no_exchange(const CaprCapture *c)
{
    char text[160];
    if (c->used == 0) {
        snprintf(text, sizeof text, "no trace line in %d lines (line %d is not one)", c->lines, c->firstSkipped);
        return text;
    }
    snprintf(text, sizeof text, "no request with its outcome in %d lines", c->lines);
    std::string why = text, details;
    if (c->lastLeftOpen > 0) {
        snprintf(text, sizeof text, "the request at line %d has none", c->lastLeftOpen);
        details = text;
    }
    if (c->skipped > 0) {
        if (c->skipped == 1)
            snprintf(text, sizeof text, "line %d is not a trace line", c->firstSkipped);
        else
            snprintf(text, sizeof text, "%d lines are not trace lines, the first is line %d", c->skipped,
                     c->firstSkipped);
        details += (details.empty() ? "" : "; ") + std::string(text);
    }
    return details.empty() ? why : why + " (" + details + ")";
}

int32_t capr_stream(const char *path, const CaprSinks *sinks, CaprCapture *capture, std::string *error)
{
    CaprStream stream;
    stream_begin(&stream, capture, sinks);
    int fd = open_capture(path, sinks->maxBytes, error);
    if (fd < 0) return 0;
#ifndef _WIN32
    // The tester holds its log's lock while it writes it: a log whose lock is held is a run
    // still going. (The Windows kit says so itself of the log it keeps.)
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        capture->stillWritten = 1;
    else
        flock(fd, LOCK_UN);
#endif
    static char chunk[65536];
    size_t total = 0;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            char where[64];
            snprintf(where, sizeof where, " (after line %d)", capture->lines);
            fail(error, path, strerror(errno) + std::string(where));
            close(fd);
            stream_end(&stream);
            return 0;
        }
        if (n == 0) break;
        total += (size_t)n;
        if (sinks->maxBytes > 0 && total > (size_t)sinks->maxBytes) {  // it grew while it was read
            close(fd);
            stream_end(&stream);
            return fail(error, path, "larger than 256 MB, not a capture");
        }
        stream_feed(&stream, chunk, (size_t)n);
    }
    close(fd);
    stream_end(&stream);
    if (total == 0) return fail(error, path, "the file is empty");
    if (capture->paired == 0) return fail(error, path, why_no_exchange(capture));
    return 1;
}

int32_t capr_stream_file(const char *path, CaprSink sink, void *context, CaprCapture *capture, std::string *error)
{
    CaprSinks sinks = {sink, nullptr, context, 0, CAPR_MAX_FILE};
    return capr_stream(path, &sinks, capture, error);
}

int32_t capr_read_file(const char *path, CaprCapture *capture, std::string *error)
{
    // The exchanges go straight into the capture that the stream fills with its counts.
    return capr_stream_file(path, keep_exchange, capture, capture, error);
}
