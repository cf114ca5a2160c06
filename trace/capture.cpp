// The capture reader.
#include "trace/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct CaprCursor {
    const char *at;
    const char *end;
};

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

int32_t capr_parse_line(const char *text, int32_t length, CaprLine *line)
{
    CaprCursor c = {text, text + length};
    if (length > 0 && text[length - 1] == '\r') c.end--;
    for (const char *p = c.at; p < c.end; p++)
        if (*p == 0 || *p == '\n') return 0;  // binary junk

    line->address = line->command = line->sequence = line->check = -1;
    line->replyMs = -1;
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

    int32_t declared = -1;   // len=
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
        if (key_is(key, keyLength, "addr")) {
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
            if (key_is(value, (int32_t)(c.at - value), "ok")) line->check = 1;
            else if (key_is(value, (int32_t)(c.at - value), "bad")) line->check = 0;
            else return 0;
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
        return line->address >= 0 && line->command >= 0 && line->hasBytes && line->length > 0;
    case CAPR_TIMEOUT:
        return line->address >= 0 && line->command >= 0;
    case CAPR_NOISE:
        return line->hasBytes;
    case CAPR_NOTE:
        return line->word[0] != 0;
    default:
        return 1;
    }
}

struct CaprPairing {
    CaprCapture *capture;
    int32_t testerSide;
    int32_t open;         // a request waits for its outcome: the last exchange
    int32_t lastAnswered; // the last exchange got a reply and no request came since
};

static void close_session(CaprPairing *p)
{
    // What became of an open request is unknown: leave it out.
    if (p->open) p->capture->exchanges.pop_back();
    p->open = 0;
    p->lastAnswered = 0;
}

static void add_request(CaprPairing *p, const CaprLine &line, int32_t lineNumber)
{
    if (p->open) p->capture->exchanges.back().answered = 0;  // the next request came: no reply
    CaprExchange e;
    e.line = lineNumber;
    e.address = line.address;
    e.command = (uint8_t)line.command;
    e.sequence = line.sequence;
    e.request.assign(line.bytes, line.bytes + line.length);
    e.answered = 0;
    e.replyMs = -1;
    p->capture->exchanges.push_back(std::move(e));
    p->open = 1;
    p->lastAnswered = 0;
}

static void add_reply(CaprPairing *p, const CaprLine &line)
{
    if (!p->open && !p->lastAnswered) return;  // nothing asked: nothing to pair it with
    CaprExchange &e = p->capture->exchanges.back();
    if (p->open) {
        e.answered = 1;
        e.replyMs = line.replyMs;
    }
    e.reply.insert(e.reply.end(), line.bytes, line.bytes + line.length);
    p->open = 0;
    p->lastAnswered = 1;
}

static void add_timeout(CaprPairing *p)
{
    if (p->open) p->capture->exchanges.back().answered = 0;
    p->open = 0;
    p->lastAnswered = 0;
}

static void take(CaprPairing *p, const CaprLine &line, int32_t lineNumber)
{
    int32_t request = p->testerSide ? CAPR_TX : CAPR_RX;
    int32_t reply = p->testerSide ? CAPR_RX : CAPR_TX;
    if (line.event == CAPR_NOTE && strcmp(line.word, "start") == 0) {
        close_session(p);
        p->testerSide = line.testerSide;
        p->capture->sessions++;
        return;
    }
    if (line.event == CAPR_SUMMARY) {
        close_session(p);
        return;
    }
    if (line.event == request && line.check != 0) add_request(p, line, lineNumber);
    else if (line.event == reply) add_reply(p, line);
    else if (line.event == CAPR_TIMEOUT) add_timeout(p);
}

void capr_read_text(const char *text, size_t size, CaprCapture *capture)
{
    *capture = CaprCapture();
    static CaprLine line;  // 2 kB of bytes: kept off the stack
    CaprPairing pairing = {capture, 0, 0, 0};
    size_t at = 0;
    while (at < size) {
        const char *start = text + at;
        const void *newline = memchr(start, '\n', size - at);
        size_t length = newline ? (size_t)((const char *)newline - start) : size - at;
        at += length + (newline ? 1 : 0);
        capture->lines++;
        if (length <= CAPR_MAX_LINE && capr_parse_line(start, (int32_t)length, &line)) {
            capture->used++;
            take(&pairing, line, capture->lines);
        } else {
            capture->skipped++;
            if (capture->firstSkipped == 0) capture->firstSkipped = capture->lines;
        }
    }
    close_session(&pairing);
}

int32_t capr_read_file(const char *path, CaprCapture *capture, std::string *error)
{
    *capture = CaprCapture();
    FILE *f = fopen(path, "rb");
    if (!f) {
        *error = std::string(path) + ": " + strerror(errno);
        return 0;
    }
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
        if (text.size() > CAPR_MAX_FILE) {
            fclose(f);
            *error = std::string(path) + ": larger than 256 MB, not a capture";
            return 0;
        }
    }
    int failed = ferror(f);
    int savedErrno = errno;
    fclose(f);
    if (failed) {
        *error = std::string(path) + ": " + strerror(savedErrno);
        return 0;
    }
    if (text.empty()) {
        *error = std::string(path) + ": the file is empty";
        return 0;
    }
    capr_read_text(text.data(), text.size(), capture);
    if (capture->exchanges.empty()) {
        char detail[160];
        if (capture->used == 0)
            snprintf(detail, sizeof detail, ": no trace line in %d lines (line %d is not one)", capture->lines,
                     capture->firstSkipped);
        else
            snprintf(detail, sizeof detail, ": no request with its outcome in %d lines", capture->lines);
        *error = std::string(path) + detail;
        return 0;
    }
    return 1;
}
