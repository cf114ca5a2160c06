// The simulator's trace.
#include "sim/sim_trace.h"

struct SimtTrace {
    FILE *out;
    int32_t owned;
};

static SimtTrace trace;

static void stamp(double seconds, const char *event)
{
    fprintf(trace.out, "%.6f %s", seconds, event);
}

static void command_field(uint8_t command)
{
    if (command > 0x20 && command < 0x7F) fprintf(trace.out, " cmd=%c", command);
    else fprintf(trace.out, " cmd=\\x%02X", command);
}

int32_t simt_open(const char *path)
{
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
    if (trace.owned) fclose(trace.out);
    trace.out = nullptr;
}

void simt_hex(FILE *out, const uint8_t *bytes, int32_t length)
{
    for (int32_t i = 0; i < length; i++) fprintf(out, i ? " %02X" : "%02X", bytes[i]);
}

void simt_text(FILE *out, const uint8_t *bytes, int32_t length)
{
    fputc('"', out);
    for (int32_t i = 0; i < length; i++) {
        uint8_t b = bytes[i];
        if (b == '"' || b == '\\') fprintf(out, "\\%c", b);
        else if (b >= 0x20 && b < 0x7F) fputc(b, out);
        else fprintf(out, "\\x%02X", b);
    }
    fputc('"', out);
}

void simt_request(double seconds, const SimRequest *r, const uint8_t *frame)
{
    if (!trace.out) return;
    stamp(seconds, r->checkOk ? "rx" : "drop");
    fprintf(trace.out, " addr=%02d", r->address);
    command_field(r->command);
    if (r->sequence >= 0) fprintf(trace.out, " seq=%02X", r->sequence);
    else fputs(" seq=-", trace.out);
    fprintf(trace.out, " check=%s len=%d hex=", r->checkOk ? "ok" : "bad", r->frameLength);
    simt_hex(trace.out, frame, r->frameLength);
    fputs(" text=", trace.out);
    simt_text(trace.out, frame, r->frameLength);
    fputc('\n', trace.out);
    fflush(trace.out);
}

void simt_noise(double seconds, const uint8_t *bytes, int32_t length)
{
    if (!trace.out) return;
    stamp(seconds, "noise");
    fprintf(trace.out, " len=%d hex=", length);
    simt_hex(trace.out, bytes, length);
    fputc('\n', trace.out);
    fflush(trace.out);
}

void simt_reply(double seconds, int32_t address, uint8_t command, const uint8_t *bytes, int32_t length)
{
    if (!trace.out) return;
    stamp(seconds, "tx");
    fprintf(trace.out, " addr=%02d", address);
    command_field(command);
    fprintf(trace.out, " len=%d hex=", length);
    simt_hex(trace.out, bytes, length);
    fputs(" text=", trace.out);
    simt_text(trace.out, bytes, length);
    fputc('\n', trace.out);
    fflush(trace.out);
}

void simt_line(double seconds, const char *event, const char *fields)
{
    if (!trace.out) return;
    stamp(seconds, event);
    if (fields && *fields) fprintf(trace.out, " %s", fields);
    fputc('\n', trace.out);
    fflush(trace.out);
}

void simt_fault(double seconds, const char *kind, int32_t address, uint8_t command)
{
    if (!trace.out) return;
    stamp(seconds, "fault");
    fprintf(trace.out, " kind=%s addr=%02d", kind, address);
    command_field(command);
    fputc('\n', trace.out);
    fflush(trace.out);
}
