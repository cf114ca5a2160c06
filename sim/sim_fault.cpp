// Fault plans for the simulated device's replies.
#include "sim/sim_fault.h"

#include <cstring>

namespace {

struct FaultConfig {
    double rate[SIMF_KINDS];    // below 0: kind not configured
    int32_t anyKind;
    uint32_t addressMask;       // 0: every address
    uint8_t commands[128];
    int32_t commandLimited;
    uint64_t random;
    uint32_t splitCount;        // moves the split point along, one byte per split reply
};

FaultConfig faults;

const char *const kindNames[SIMF_KINDS] = {
    "lost", "hangup", "controls", "truncated", "endless", "nocheck", "noise", "echo", "trailing", "slow", "split",
    "twice",
};

uint64_t next_random(void)
{
    uint64_t z = (faults.random += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int32_t draw(int32_t lo, int32_t hi)
{
    return lo + (int32_t)(next_random() % (uint64_t)(hi - lo + 1));
}

// A junk byte: anything but EOT, which would end the reply on the far side.
uint8_t junk(void)
{
    uint8_t b;
    do b = (uint8_t)next_random(); while (b == SIMP_EOT);
    return b;
}

void append(SimfPlan *plan, const uint8_t *bytes, int32_t length)
{
    for (int32_t i = 0; i < length && plan->length < SIMF_PLAN_SIZE; i++) {
        plan->pauseBefore[plan->length] = 0;
        plan->bytes[plan->length++] = bytes[i];
    }
}

// Control bytes and escape sequences written over field bytes (never over the EOT), so
// that the fields around them stay where they are.
void overwrite_controls(uint8_t *body, int32_t from, int32_t to)
{
    if (to - from < 10) return;
    int32_t count = draw(3, 6);
    for (int32_t i = 0; i < count; i++) {
        uint8_t sequence[8];
        int32_t length;
        switch (draw(0, 7)) {
        case 0: sequence[0] = '\r'; length = 1; break;
        case 1: sequence[0] = 0x07; length = 1; break;
        case 2: sequence[0] = 0x00; length = 1; break;
        case 3: sequence[0] = 0x9B; length = 1; break;
        case 4: sequence[0] = '\n'; length = 1; break;
        case 5: memcpy(sequence, "\n\n\n", 3); length = 3; break;
        case 6: memcpy(sequence, "\x1b[2J", 4); length = 4; break;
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

}  // namespace

void simf_init(uint32_t seed)
{
    memset(&faults, 0, sizeof faults);
    for (double &rate : faults.rate) rate = -1.0;
    faults.random = ((uint64_t)seed << 32) ^ 0xFA017ull;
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
    return kind >= 0 && kind < SIMF_KINDS ? kindNames[kind] : "?";
}

int32_t simf_kind_of(const char *name, int32_t length)
{
    for (int32_t k = 0; k < SIMF_KINDS; k++)
        if ((int32_t)strlen(kindNames[k]) == length && memcmp(kindNames[k], name, (size_t)length) == 0) return k;
    return -1;
}

void simf_plan(const SimRequest *request, const uint8_t *frame, const uint8_t *reply, int32_t replyLength,
               SimfPlan *plan)
{
    plan->length = 0;
    plan->echoLength = 0;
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
        return;
    }

    for (int32_t k = 0; k < SIMF_KINDS; k++) {
        if (faults.rate[k] < 0.0) continue;
        double u = (double)(next_random() >> 11) / 9007199254740992.0;
        if (u < faults.rate[k]) {
            plan->applied[k] = 1;
            plan->appliedCount++;
        }
    }
    const int32_t *on = plan->applied;
    if (on[SIMF_HANGUP]) plan->hangup = 1;
    if (on[SIMF_LOST] || on[SIMF_HANGUP]) return;

    uint8_t body[SIMF_PLAN_SIZE];
    int32_t bodyLength = replyLength;
    memcpy(body, reply, (size_t)replyLength);
    int32_t eot = replyLength - 2;                   // the reply is ... EOT check
    int32_t fieldsFrom = request->sequence >= 0 ? 4 : 3;

    if (on[SIMF_CONTROLS]) overwrite_controls(body, fieldsFrom, eot);
    if (on[SIMF_TRUNCATED]) {
        bodyLength = draw(1, eot);                   // cut before the EOT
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
