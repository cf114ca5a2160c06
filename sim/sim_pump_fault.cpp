// The simulated device's pump faults: their table, the option's reading, the model told.
#include "sim/sim_pump_fault.h"

#include <cstdlib>
#include <cstring>

#include "sim/sim_model.h"

// Reads pump fault options into a bit set per pump and hands the sets to the model. The kinds
// table ties each option word to a model bit and a help text; parsing, listing and the lookups by
// index all read it. simpf_parse only fills the caller's record, so nothing reaches the model
// until simpf_apply runs. The assertion matters because simpf_apply uses this table's indexes for
// the model's pumps.
static_assert((int)SIMPF_ADDRESSES == (int)SIMM_ADDRESSES && (int)SIMPF_PUMPS == (int)SIMM_PUMPS, "the model's table");

struct SimpfKind {
    const char *name;
    int32_t bit;  // SimmPumpFault
    const char *help;
};

// SIMPF_KINDS must match the number of entries: a slot without one has a null name, which
// simpf_parse would hand to strlen.
static const SimpfKind kinds[SIMPF_KINDS] = {
    {"stuck-hose", SIMM_STUCK_HOSE, "the pump flows at once and for ever; its hose stops counting after 2 s"},
    {"nozzle-held", SIMM_NOZZLE_HELD, "the nozzle is lifted at once and never put back: H for ever"},
    {"total-down", SIMM_TOTAL_DOWN, "the pump's stored totals go down by 0.10 a second"},
};

const char *simpf_kind_name(int32_t kind)
{
    return kind >= 0 && kind < SIMPF_KINDS ? kinds[kind].name : "";
}

const char *simpf_kind_help(int32_t kind)
{
    return kind >= 0 && kind < SIMPF_KINDS ? kinds[kind].help : "";
}

// A number from 0 to last, standing alone up to end: its value, or -1.
static long number(const char *text, const char *end, long last)
{
    if (text == end || end - text > 2) return -1;
    long v = 0;
    for (const char *c = text; c < end; c++) {
        if (*c < '0' || *c > '9') return -1;
        v = v * 10 + (*c - '0');
    }
    return v <= last ? v : -1;
}

int32_t simpf_parse(const char *text, SimpfFaults faults)
{
    const char *colon = strchr(text, ':');
    if (colon == nullptr) return 0;
    int32_t kind = -1;
    for (int32_t k = 0; k < SIMPF_KINDS; k++)
        if ((size_t)(colon - text) == strlen(kinds[k].name) && !strncmp(text, kinds[k].name, (size_t)(colon - text)))
            kind = k;
    const char *pumps = strchr(colon + 1, ':');
    if (kind < 0 || pumps == nullptr) return 0;
    long address = number(colon + 1, pumps, SIMPF_ADDRESSES - 1);
    if (address < 0) return 0;
    // Pumps are gathered here first, so a bad index late in the list leaves faults untouched.
    uint8_t chosen[SIMPF_PUMPS] = {0};
    const char *p = pumps + 1;
    for (;;) {
        const char *end = p + strcspn(p, ",");
        long pump = number(p, end, SIMPF_PUMPS - 1);
        // An empty item is refused, as after the comma in "3,"; a pump named twice counts once.
        if (pump < 0) return 0;
        chosen[pump] = 1;
        if (*end == 0) break;
        p = end + 1;
    }
    // Bits are added, so several options can give one pump several faults.
    for (int32_t pump = 0; pump < SIMPF_PUMPS; pump++)
        if (chosen[pump]) faults[address][pump] |= (uint8_t)kinds[kind].bit;
    return 1;
}

void simpf_apply(const SimpfFaults faults)
{
    for (int32_t a = 0; a < SIMPF_ADDRESSES; a++)
        for (int32_t pump = 0; pump < SIMPF_PUMPS; pump++)
            if (faults[a][pump] != 0) simm_set_pump_faults(a, pump, faults[a][pump]);
}

void simpf_list(FILE *out)
{
    for (const SimpfKind &k : kinds) fprintf(out, "%s %s\n", k.name, k.help);
}
