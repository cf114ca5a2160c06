// Fault plans for the simulated device's replies.
#include "sim/sim_fault.h"

#include <cstring>

#include "sim/sim_random.h"

// Keeps the fault stream apart from the other streams drawn from the same seed.
static const uint64_t FAULT_STREAM_SALT = 0xFA017;

struct SimfConfig {
    double rate[SIMF_KINDS];  // below 0: kind not configured
    int32_t anyKind;
    uint32_t addressMask;  // 0: every address
    uint8_t commands[128];
    int32_t commandLimited;
    uint64_t random;
    uint32_t splitCount;  // moves the split point along, one byte per split reply
};

static SimfConfig faults;

// Every fault kind: its name on the command line and in the trace, and its line in --help
// (a line feed continues the help text on the next line). The order of the rows is the
// order in which the kinds are drawn for every reply, so it decides which faults a seeded
// run gives: a new kind goes at the end, or seeded runs that use the kinds after it change.
struct SimfKindRow {
    int32_t kind;
    const char *name;
    const char *help;
};

static constexpr SimfKindRow kindTable[] = {
    {SIMF_LOST, "lost", "no reply"},
    {SIMF_HANGUP, "hangup",
     "no reply: the line hangs up (the pseudo-terminal's slave side is hung up,\n"
     "so the far end sees POLLHUP) and comes back 300 ms later on the same path"},
    {SIMF_CONTROLS, "controls", "CR, BEL, NUL, 0x9B, line feeds and ESC sequences written over field bytes"},
    {SIMF_TRUNCATED, "truncated", "the reply cut short before its EOT"},
    {SIMF_ENDLESS, "endless", "the reply's fields over and over, never an EOT, until the next request"},
    {SIMF_NOCHECK, "nocheck", "the reply without its check byte"},
    {SIMF_NOISE, "noise", "1 to 8 junk bytes before the reply"},
    {SIMF_ECHO, "echo", "the request echoed at once, before the reply (a two-wire RS-485 line)"},
    {SIMF_TRAILING, "trailing", "1 to 8 junk bytes after the reply"},
    {SIMF_SLOW, "slow", "byte by byte with gaps of 2 to 6 ms"},
    {SIMF_SPLIT, "split",
     "the reply in two pieces with a 20 to 80 ms pause; the cut moves on by one\n"
     "byte with every split reply"},
    {SIMF_TWICE, "twice", "the reply sent a second time right after the first"},
};

static constexpr int32_t table_in_kind_order(void)
{
    for (int32_t k = 0; k < SIMF_KINDS; k++)
        if (kindTable[k].kind != k) return 0;
    return 1;
}

static_assert(sizeof kindTable / sizeof kindTable[0] == SIMF_KINDS, "every fault kind has one row");
static_assert(table_in_kind_order(), "the rows stand in the order of SimfKind");

static uint64_t next_random(void)
{
    return simr_next(&faults.random);
}

static int32_t draw(int32_t lo, int32_t hi)
{
    return (int32_t)simr_draw(&faults.random, lo, hi);
}

// A junk byte: anything but EOT, which would end the reply on the far side.
static uint8_t junk(void)
{
    uint8_t b;
    do b = (uint8_t)next_random();
    while (b == SIMP_EOT);
    return b;
}

static void append(SimfPlan *plan, const uint8_t *bytes, int32_t length)
{
    for (int32_t i = 0; i < length && plan->length < SIMF_PLAN_SIZE; i++) {
        plan->pauseBefore[plan->length] = 0;
        plan->bytes[plan->length++] = bytes[i];
    }
}

// Control bytes and escape sequences written over field bytes (never over the EOT), so
// that the fields around them stay where they are.
static void overwrite_controls(uint8_t *body, int32_t from, int32_t to)
{
    if (to - from < 10) return;
    int32_t count = draw(3, 6);
    for (int32_t i = 0; i < count; i++) {
        uint8_t sequence[8];
        int32_t length;
        switch (draw(0, 7)) {
        case 0:
            sequence[0] = '\r';
            length = 1;
            break;
        case 1:
            sequence[0] = 0x07;
            length = 1;
            break;
        case 2:
            sequence[0] = 0x00;
            length = 1;
            break;
        case 3:
            sequence[0] = 0x9B;
            length = 1;
            break;
        case 4:
            sequence[0] = '\n';
            length = 1;
            break;
        case 5:
            memcpy(sequence, "\n\n\n", 3);
            length = 3;
            break;
        case 6:
            memcpy(sequence, "\x1b[2J", 4);
            length = 4;
            break;
        default: {
            int32_t row = draw(0, 99), column = draw(0, 99);
            sequence[0] = 0x1B;
            sequence[1] = '[';
            sequence[2] = (uint8_t)('0' + row / 10);
            sequence[3] = (uint8_t)('0' + row % 10);
            sequence[4] = ';';
            sequence[5] = (uint8_t)('0' + column / 10);
            sequence[6] = (uint8_t)('0' + column % 10);
            sequence[7] = 'H';
            length = 8;
            break;
        }
        }
        int32_t at = draw(from, to - length);
        memcpy(body + at, sequence, (size_t)length);
    }
}

void simf_init(uint32_t seed)
{
    memset(&faults, 0, sizeof faults);
    for (double &rate : faults.rate) rate = -1.0;
    faults.random = simr_stream(seed, FAULT_STREAM_SALT);
}

int32_t simf_add(int32_t kind, double rate)
{
    if (kind < 0 || kind >= SIMF_KINDS || !(rate >= 0.0 && rate <= 1.0)) return 0;
    faults.rate[kind] = rate;
    faults.anyKind = 1;
    return 1;
}

void simf_only_address(int32_t address)
{
    if (address >= 0 && address < 32) faults.addressMask |= 1u << address;
}

void simf_only_command(uint8_t letter)
{
    if (letter < 128) {
        faults.commands[letter] = 1;
        faults.commandLimited = 1;
    }
}

const char *simf_kind_name(int32_t kind)
{
    return kind >= 0 && kind < SIMF_KINDS ? kindTable[kind].name : "?";
}

const char *simf_kind_help(int32_t kind)
{
    return kind >= 0 && kind < SIMF_KINDS ? kindTable[kind].help : "";
}

int32_t simf_kind_of(const char *name, int32_t length)
{
    for (const SimfKindRow &row : kindTable)
        if ((int32_t)strlen(row.name) == length && memcmp(row.name, name, (size_t)length) == 0) return row.kind;
    return -1;
}

void simf_plan(const SimRequest *request, const uint8_t *frame, const uint8_t *reply, int32_t replyLength,
               SimfPlan *plan)
{
    plan->length = 0;
    plan->echoLength = 0;
    plan->replyFrom = plan->replyEnd = 0;
    plan->endless = 0;
    plan->endlessLength = 0;
    plan->hangup = 0;
    plan->appliedCount = 0;
    for (int32_t &a : plan->applied) a = 0;

    int32_t eligible = faults.anyKind && replyLength > 0;
    if (eligible && faults.addressMask != 0)
        eligible = request->address < 32 && (faults.addressMask >> request->address & 1u);
    if (eligible && faults.commandLimited) eligible = request->command < 128 && faults.commands[request->command];
    if (!eligible) {
        append(plan, reply, replyLength);
        plan->replyEnd = plan->length;
        return;
    }

    for (const SimfKindRow &row : kindTable) {
        if (faults.rate[row.kind] < 0.0) continue;
        if (simr_fraction(&faults.random) < faults.rate[row.kind]) {
            plan->applied[row.kind] = 1;
            plan->appliedCount++;
        }
    }
    const int32_t *on = plan->applied;
    if (on[SIMF_HANGUP]) plan->hangup = 1;
    if (on[SIMF_LOST] || on[SIMF_HANGUP]) return;

    uint8_t body[SIMF_PLAN_SIZE];
    int32_t bodyLength = replyLength;
    memcpy(body, reply, (size_t)replyLength);
    int32_t eot = replyLength - 2;  // the reply is ... EOT check
    int32_t fieldsFrom = request->sequence >= 0 ? 4 : 3;

    if (on[SIMF_CONTROLS]) overwrite_controls(body, fieldsFrom, eot);
    if (on[SIMF_TRUNCATED]) {
        bodyLength = draw(1, eot);  // cut before the EOT
    } else if (on[SIMF_ENDLESS]) {
        bodyLength = eot;
    } else if (on[SIMF_NOCHECK]) {
        bodyLength = eot + 1;
    }

    if (on[SIMF_ECHO]) {
        append(plan, frame, request->frameLength);
        plan->echoLength = plan->length;
    }
    if (on[SIMF_NOISE]) {
        uint8_t bytes[8];
        int32_t n = draw(1, 8);
        for (int32_t i = 0; i < n; i++) bytes[i] = junk();
        append(plan, bytes, n);
    }
    int32_t replyFrom = plan->length;
    append(plan, body, bodyLength);
    plan->replyFrom = replyFrom;
    plan->replyEnd = plan->length;
    if (on[SIMF_ENDLESS]) {
        plan->endless = 1;
        memcpy(plan->endlessBytes, body + fieldsFrom, (size_t)(eot - fieldsFrom));
        plan->endlessLength = eot - fieldsFrom;
    } else if (on[SIMF_TRAILING]) {
        uint8_t bytes[8];
        int32_t n = draw(1, 8);
        for (int32_t i = 0; i < n; i++) bytes[i] = junk();
        append(plan, bytes, n);
    }
    // The reply sent again right after itself (junk and all), as a device that repeats an
    // answer it thinks was lost. Not with an endless reply, which has no end to repeat after.
    if (on[SIMF_TWICE] && !on[SIMF_ENDLESS]) {
        int32_t once = plan->length - replyFrom;
        for (int32_t i = 0; i < once && plan->length < SIMF_PLAN_SIZE; i++) {
            plan->pauseBefore[plan->length] = 0;
            plan->bytes[plan->length++] = plan->bytes[replyFrom + i];
        }
    }
    if (on[SIMF_SLOW]) {
        for (int32_t i = replyFrom + 1; i < plan->length; i++) plan->pauseBefore[i] = (uint16_t)draw(2, 6);
    }
    int32_t replyBytes = plan->length - replyFrom;
    if (on[SIMF_SPLIT] && replyBytes >= 2) {
        int32_t cut = 1 + (int32_t)(faults.splitCount++ % (uint32_t)(replyBytes - 1));
        plan->pauseBefore[replyFrom + cut] = (uint16_t)(plan->pauseBefore[replyFrom + cut] + draw(20, 80));
    }
}
