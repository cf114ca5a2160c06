// One trace line, built in a fixed buffer.
#include "trace/trace_line.h"

#include <cstdarg>
#include <cstdio>

// Room kept for " cut=1" and the newline, so a cut line still ends properly.
static const int32_t reserve = 8;

// Never negative once trl_begin has run, since each writer checks it before adding; the full line
// is at most 16376 characters before trl_end.
static int32_t room(const TraceLine *line)
{
    return TRL_SIZE - reserve - line->length;
}

static void put(TraceLine *line, const char *text, int32_t length)
{
    // After the first field that does not fit, later ones are dropped too, even short ones, so the
    // line has no gap before its cut mark.
    if (line->cut) return;
    if (length > room(line)) {
        line->cut = 1;
        return;
    }
    for (int32_t i = 0; i < length; i++) line->text[line->length + i] = text[i];
    line->length += length;
}

static void hex_field(TraceLine *line, const uint8_t *bytes, int32_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    // Whole or not at all: a reader counts len= pairs, so half a field would be worse than none.
    if (line->cut || length * 3 + 16 > room(line)) {
        line->cut = 1;
        return;
    }
    char *out = line->text + line->length;
    int32_t n = 0;
    for (const char *k = " hex="; *k; k++) out[n++] = *k;
    for (int32_t i = 0; i < length; i++) {
        if (i) out[n++] = ' ';
        out[n++] = digits[bytes[i] >> 4];
        out[n++] = digits[bytes[i] & 15];
    }
    line->length += n;
}

static void text_field(TraceLine *line, const uint8_t *bytes, int32_t length)
{
    // The worst case is exact: four characters for each byte written as \xHH, plus seven for the
    // opening and one for the closing quote.
    if (line->cut || length * 4 + 8 > room(line)) {
        line->cut = 1;
        return;
    }
    char *out = line->text + line->length;
    int32_t n = 0;
    for (const char *k = " text=\""; *k; k++) out[n++] = *k;
    for (int32_t i = 0; i < length; i++) {
        uint8_t b = bytes[i];
        if (b == '"' || b == '\\') {
            out[n++] = '\\';
            out[n++] = (char)b;
        } else if (b >= 0x20 && b < 0x7F) {
            out[n++] = (char)b;
        } else {
            // The size 5 covers four characters and the terminator, which the next byte or the
            // closing quote overwrites.
            n += snprintf(out + n, 5, "\\x%02X", b);
        }
    }
    out[n++] = '"';
    line->length += n;
}

void trl_begin(TraceLine *line, double seconds, const char *event)
{
    int n = snprintf(line->text, 128, "%.6f %.40s", seconds, event);
    // A stamp and event of 128 characters or more leave the line empty rather than counting text
    // that was never stored.
    line->length = n > 0 && n < 128 ? n : 0;
    line->cut = 0;
}

void trl_field(TraceLine *line, const char *format, ...)
{
    char field[1024];
    field[0] = ' ';
    va_list arguments;
    va_start(arguments, format);
    int n = vsnprintf(field + 1, sizeof field - 1, format, arguments);
    va_end(arguments);
    if (n < 0 || n >= (int)sizeof field - 1) {
        line->cut = 1;
        return;
    }
    // The 1 counts the leading blank.
    put(line, field, n + 1);
}

void trl_command(TraceLine *line, uint8_t command)
{
    // A blank (0x20) is escaped too, because blanks separate the fields.
    if (command > 0x20 && command < 0x7F)
        trl_field(line, "cmd=%c", command);
    else
        trl_field(line, "cmd=\\x%02X", command);
}

void trl_sequence(TraceLine *line, int32_t sequence)
{
    if (sequence >= 0)
        trl_field(line, "seq=%02X", sequence & 0xFF);
    else
        trl_field(line, "seq=-");
}

void trl_bytes(TraceLine *line, const uint8_t *bytes, int32_t length)
{
    if (length < 0) length = 0;
    // When the hex does not fit, this len= stays in the line, followed by the cut mark.
    trl_field(line, "len=%d", length);
    hex_field(line, bytes, length);
}

void trl_frame(TraceLine *line, const uint8_t *bytes, int32_t length)
{
    trl_bytes(line, bytes, length);
    // trl_bytes clamped only its own copy.
    if (length < 0) length = 0;
    text_field(line, bytes, length);
}

void trl_end(TraceLine *line)
{
    // This writes past room() into the reserve: six characters of mark, the newline and the
    // terminator fill its 8 exactly. length counts the newline but not the terminator.
    if (line->cut) {
        const char *mark = " cut=1";
        for (int32_t i = 0; mark[i]; i++) line->text[line->length++] = mark[i];
    }
    line->text[line->length++] = '\n';
    line->text[line->length] = 0;
}
