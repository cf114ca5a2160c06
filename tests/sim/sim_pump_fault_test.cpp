// The simulated device's pump faults: each holds its pump as it says for as long as the
// device runs, and leaves the other pumps alone; the option's text is read strictly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/sim_model.h"
#include "sim/sim_pump_fault.h"
#include "tests/sim/sim_requests.h"

namespace {

const int ADDRESS = 3, PUMP = 5, OTHER = 6;

// Hose 1's stored total as a T reply shows it, in hundredths.
int64_t shown_total(void)
{
    SimRequest q;
    Bytes frame = request(ADDRESS, 'T', payload_for('T', PUMP));
    if (!simp_decode(frame.data(), (int32_t)frame.size(), &q)) return -1;
    uint8_t reply[SIMM_REPLY_SIZE];
    SimmNote note;
    if (simm_answer(&q, reply, sizeof reply, &note) < 20) return -1;
    int64_t v = 0;
    for (int i = 6; i < 16; i++)
        if (reply[i] >= '0' && reply[i] <= '9') v = v * 10 + (reply[i] - '0');
    return v;
}

struct Seen {
    int states[4];                 // steps the pump spent in each state
    int64_t volumeFrom, volumeTo;  // its hose's volume at 5 s and at the end
    int totalFalls;                // steps where hose 1's shown total went down
};

Seen watch(int pump, int64_t untilMs)
{
    Seen s{};
    int64_t lastTotal = -1;
    for (int64_t t = 5000; t <= untilMs; t += 5000) {
        simm_advance_to(t);
        const SimmPump *p = simm_pump(ADDRESS, pump);
        s.states[p->state]++;
        int64_t volume = simm_hose_volume(ADDRESS, pump, p->hose);
        if (t == 5000) s.volumeFrom = volume;
        s.volumeTo = volume;
        if (pump == PUMP) {
            int64_t total = shown_total();
            if (lastTotal >= 0 && total < lastTotal) s.totalFalls++;
            lastTotal = total;
        }
    }
    return s;
}

TEST(SimPumpFault, EachKindHoldsItsPumpAndNoOther)
{
    const int64_t untilMs = 600000;
    const int steps = (int)(untilMs / 5000);
    for (int32_t k = 0; k < SIMPF_KINDS; k++) {
        std::string kind = simpf_kind_name(k);
        SCOPED_TRACE(kind);
        simm_init(1);
        SimpfFaults faults = {};
        ASSERT_EQ(simpf_parse((kind + ":" + std::to_string(ADDRESS) + ":" + std::to_string(PUMP)).c_str(), faults), 1);
        simpf_apply(faults);
        Seen s = watch(PUMP, untilMs);
        if (kind == "stuck-hose") {
            EXPECT_EQ(s.states[SIMM_FLOWING], steps);
            EXPECT_EQ(s.volumeTo, s.volumeFrom);
            EXPECT_GT(s.volumeTo, 0);
        } else if (kind == "nozzle-held") {
            EXPECT_EQ(s.states[SIMM_HANDLE], steps);
        } else if (kind == "total-down") {
            EXPECT_GT(s.totalFalls, steps / 2);
        } else {
            ADD_FAILURE() << "a kind this test does not know";
        }
        simm_init(1);
        simpf_apply(faults);
        Seen other = watch(OTHER, untilMs);
        EXPECT_GT(other.states[SIMM_IDLE], 0);
        EXPECT_GT(other.states[SIMM_FLOWING], 0);
    }
}

TEST(SimPumpFault, TheOptionIsReadStrictly)
{
    const std::string kind = simpf_kind_name(0);
    const struct {
        std::string text;
        int32_t ok;
    } cases[] = {
        {kind + ":3:0,5,15", 1}, {kind + ":19:1", 1}, {kind + ":20:1", 0}, {kind + ":3:16", 0},
        {kind + ":3:", 0},       {kind + ":3:1,", 0}, {kind + ":3", 0},    {"no-such:3:1", 0},
        {kind + ":-1:1", 0},     {kind + ":3:1 ", 0}, {kind + "x:3:1", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SimpfFaults faults = {};
        EXPECT_EQ(simpf_parse(c.text.c_str(), faults), c.ok);
    }
    SimpfFaults faults = {};
    ASSERT_EQ(simpf_parse((kind + ":3:0,5").c_str(), faults), 1);
    int chosen = 0;
    for (auto &address : faults)
        for (uint8_t bits : address) chosen += bits != 0;
    EXPECT_EQ(chosen, 2);
    EXPECT_NE(faults[3][0], 0);
    EXPECT_NE(faults[3][5], 0);
}

}  // namespace
