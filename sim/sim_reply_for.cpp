// --reply-for: replies without a line.
#include "sim/sim_reply_for.h"

#include <cstdio>

#include "sim/sim_parser.h"
#include "sim/sim_model.h"
#include "sim/sim_pump_fault.h"
#include "sim/sim_trace.h"

// Turns a string of hex digits into bytes, feeds them to the request parser and prints the model's
// reply to each decoded frame as a line of hex on stdout. The whole string is converted before the
// first byte is fed, so a bad digit anywhere ends the run with the usage status and no replies
// printed.
enum {
    MAX_BYTES = 4096,
    EXIT_USAGE = 2,
};

static int32_t hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static int32_t is_separator(char c)
{
    return c == ' ' || c == ',' || c == '\t' || c == ':';
}

int sim_run_reply_for(const SimOptions *o)
{
    const char *hex = o->replyFor;
    simm_init(o->seed);
    simm_set_frozen(o->frozen);
    simm_set_pumps(o->pumps);
    simpf_apply(o->pumpFaults);
    simp_reset();
    static uint8_t bytes[MAX_BYTES];
    int32_t n = 0, half = -1;
    for (const char *c = hex; *c; c++) {
        // The pending half byte survives a separator, so "3 A" gives the same byte as "3A".
        if (is_separator(*c)) continue;
        int32_t v = hex_value(*c);
        if (v < 0 || n >= MAX_BYTES) {
            simo_fail("--reply-for takes hex bytes", hex);
            return EXIT_USAGE;
        }
        if (half < 0) {
            half = v;
        } else {
            // For "3A" the first digit leaves half at 3 and the second stores 3 * 16 + 10 = 58.
            bytes[n++] = (uint8_t)(half * 16 + v);
            half = -1;
        }
    }
    if (half >= 0) {
        simo_fail("--reply-for: odd number of hex digits", hex);
        return EXIT_USAGE;
    }
    // Every byte fed, then a flush for a last frame that no byte follows.
    for (int32_t i = 0; i <= n; i++) {
        SimpEvent e;
        int32_t got = i < n ? simp_feed(bytes[i], &e) : simp_flush(&e);
        if (!got || e.kind != SIMP_FRAME) continue;
        SimRequest q;
        uint8_t reply[SIMM_REPLY_SIZE];
        SimmNote note;
        if (!simp_decode(e.bytes, e.length, &q)) continue;
        int32_t length = simm_answer(&q, reply, sizeof reply, &note);
        // A request without a reply prints nothing, not even an empty line.
        if (length <= 0) continue;
        simt_hex(stdout, reply, length);
        fputc('\n', stdout);
    }
    return 0;
}
