// The simulator's trace.
#include "sim/sim_trace.h"

#include "trace/trace_line.h"

// Builds each event as one line in a shared buffer and writes it to the open stream. An event
// function begins the line, appends its fields and hands over to put_line, so one line must be
// finished before the next begins. Event functions do nothing while the stream is null, which is
// the state before simt_open and after simt_close. The hex and text renderers use the caller's
// stream and leave this state alone.
struct SimtTrace {
    FILE *out;
    int32_t owned;
    TraceLine line;
};

static SimtTrace trace;

// Ends the line under way and writes it out. The caller has already checked that trace.out is not
// null.
static void put_line(void)
{
    trl_end(&trace.line);
    fwrite(trace.line.text, 1, (size_t)trace.line.length, trace.out);
    fflush(trace.out);
}

int32_t simt_open(const char *path)
{
    // Set before the file is tried: when fopen fails the call returns 0 and the trace goes to
    // stderr.
    trace.out = stderr;
    trace.owned = 0;
    if (!path) return 1;
    FILE *f = fopen(path, "w");
    if (!f) return 0;
    trace.out = f;
    trace.owned = 1;
    return 1;
}

void simt_close(void)
{
    if (!trace.out) return;
    fflush(trace.out);
    // A file opened by simt_open is closed here; stderr is only flushed, since the rest of the
    // program still uses it.
    if (trace.owned) fclose(trace.out);
    trace.out = nullptr;
}

void simt_hex(FILE *out, const uint8_t *bytes, int32_t length)
{
    // The space goes before each byte but the first, so nothing trails: two bytes print as "3A
    // 30".
    for (int32_t i = 0; i < length; i++) fprintf(out, i ? " %02X" : "%02X", bytes[i]);
}

void simt_text(FILE *out, const uint8_t *bytes, int32_t length)
{
    fputc('"', out);
    for (int32_t i = 0; i < length; i++) {
        uint8_t b = bytes[i];
        // Escaped so that a quote among the bytes cannot be taken for the closing one; a carriage
        // return comes out as \x0D.
        if (b == '"' || b == '\\')
            fprintf(out, "\\%c", b);
        else if (b >= 0x20 && b < 0x7F)
            fputc(b, out);
        else
            fprintf(out, "\\x%02X", b);
    }
    fputc('"', out);
}

void simt_request(double seconds, const SimRequest *r, const uint8_t *frame)
{
    if (!trace.out) return;
    TraceLine *l = &trace.line;
    trl_begin(l, seconds, r->checkOk ? "rx" : "drop");
    trl_field(l, "addr=%02d", r->address);
    trl_command(l, r->command);
    trl_sequence(l, r->sequence);
    trl_field(l, "check=%s", r->checkOk ? "ok" : "bad");
    trl_frame(l, frame, r->frameLength);
    put_line();
}

void simt_unmatched(double seconds, const SimRequest *r, const uint8_t *frame)
{
    if (!trace.out) return;
    TraceLine *l = &trace.line;
    trl_begin(l, seconds, "note");
    trl_field(l, "unmatched addr=%02d", r->address);
    trl_command(l, r->command);
    trl_sequence(l, r->sequence);
    trl_frame(l, frame, r->frameLength);
    put_line();
}

void simt_noise(double seconds, const uint8_t *bytes, int32_t length)
{
    if (!trace.out) return;
    trl_begin(&trace.line, seconds, "noise");
    trl_bytes(&trace.line, bytes, length);
    put_line();
}

// Leaves the line open: the caller checks trace.out first, adds its own fields and then calls
// put_line.
static void reply_head(double seconds, int32_t address, uint8_t command, const uint8_t *bytes, int32_t length)
{
    TraceLine *l = &trace.line;
    trl_begin(l, seconds, "tx");
    trl_field(l, "addr=%02d", address);
    trl_command(l, command);
    trl_frame(l, bytes, length);
}

void simt_reply(double seconds, int32_t address, uint8_t command, const uint8_t *bytes, int32_t length, int32_t echo,
                int32_t noise, int32_t after)
{
    if (!trace.out) return;
    reply_head(seconds, address, command, bytes, length);
    // A reader takes the reply from its ':' to its check byte: the rest is the echo, bytes a
    // tester throws away before the reply's start, and bytes it finds waiting afterwards.
    TraceLine *l = &trace.line;
    // A count of zero leaves its field out, so a plain reply carries none of the three.
    if (echo > 0) trl_field(l, "echo-bytes=%d", (int)echo);
    if (noise > 0) trl_field(l, "noise-bytes=%d", (int)noise);
    if (after > 0) trl_field(l, "after-bytes=%d", (int)after);
    put_line();
}

void simt_heard_reply(double seconds, int32_t address, uint8_t command, const uint8_t *bytes, int32_t length,
                      int32_t checkOk, double replyMs, int32_t refused)
{
    if (!trace.out) return;
    TraceLine *l = &trace.line;
    reply_head(seconds, address, command, bytes, length);
    trl_field(l, "check=%s", checkOk ? "ok" : "bad");
    // A negative time means none is known and drops the field; others are rounded to whole
    // milliseconds, 12.6 giving 13.
    if (replyMs >= 0) trl_field(l, "reply-ms=%.0f", replyMs);
    if (refused) trl_field(l, "refused=1");
    put_line();
}

void simt_line(double seconds, const char *event, const char *fields)
{
    if (!trace.out) return;
    trl_begin(&trace.line, seconds, event);
    // Passed through "%s" so that a percent sign in the fields, in a path for example, is not read
    // as a format.
    if (fields && *fields) trl_field(&trace.line, "%s", fields);
    put_line();
}

void simt_fault(double seconds, const char *kind, int32_t address, uint8_t command)
{
    if (!trace.out) return;
    TraceLine *l = &trace.line;
    trl_begin(l, seconds, "fault");
    trl_field(l, "kind=%s addr=%02d", kind, address);
    trl_command(l, command);
    put_line();
}
