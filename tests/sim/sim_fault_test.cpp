// Fault plans: what each kind does to a reply, the filters, and that a seed repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "sim/sim_fault.h"
#include "sim/sim_model.h"
#include "tests/sim/sim_requests.h"

namespace {

struct Exchange {
    Bytes frame;
    SimRequest request;
    Bytes reply;
};

// Builds a request frame, decodes it and lets the model answer, so the fault plans work on a
// matching frame, request and reply. The model must be initialised first, as SetUp does.
Exchange exchange(int address, char letter, int pump = 0)
{
    Exchange x;
    x.frame = request(address, letter, payload_for(letter, pump));
    simp_reset();
    simp_decode(x.frame.data(), (int32_t)x.frame.size(), &x.request);
    uint8_t reply[SIMM_REPLY_SIZE];
    SimmNote note;
    int32_t n = simm_answer(&x.request, reply, sizeof reply, &note);
    x.reply.assign(reply, reply + n);
    return x;
}

Bytes plan_bytes(const SimfPlan &p)
{
    return Bytes(p.bytes, p.bytes + p.length);
}

// Counts the 0x04 bytes that end a frame's body; one check byte follows them. The tests use the
// count to show that added junk brings no second frame end.
long eot_count(const Bytes &b)
{
    return std::count(b.begin(), b.end(), 0x04);
}

class SimFault : public ::testing::Test {
protected:
    void SetUp() override
    {
        simm_init(1);
        simm_set_frozen(1);
        x = exchange(3, 'V');
    }
    // Plans one reply with a single kind at rate 1.0, so the fault is certain to be drawn.
    // Starting again from seed 5 on each call keeps kinds added by earlier calls out of the plan.
    SimfPlan plan(int kind)
    {
        simf_init(5);
        simf_add(kind, 1.0);
        SimfPlan p;
        simf_plan(&x.request, x.frame.data(), x.reply.data(), (int32_t)x.reply.size(), &p);
        return p;
    }
    Exchange x;
};

TEST_F(SimFault, EachKindSpoilsTheReplyItsOwnWay)
{
    const Bytes &reply = x.reply;
    Bytes body(reply.begin(), reply.end() - 2);  // without EOT and check byte

    SimfPlan p = plan(SIMF_LOST);
    EXPECT_EQ(p.length, 0);
    EXPECT_EQ(p.applied[SIMF_LOST], 1);

    p = plan(SIMF_HANGUP);
    EXPECT_EQ(p.hangup, 1);
    EXPECT_EQ(p.length, 0);

    p = plan(SIMF_TRUNCATED);
    EXPECT_GE(p.length, 1);
    // EOT sits at index size - 2, so a length below size - 1 stops before it. Of a 20-byte reply,
    // 1 to 18 bytes may be sent.
    EXPECT_LT(p.length, (int)reply.size() - 1);
    EXPECT_EQ(eot_count(plan_bytes(p)), 0);
    EXPECT_TRUE(std::equal(p.bytes, p.bytes + p.length, reply.begin()));

    p = plan(SIMF_NOCHECK);
    EXPECT_EQ(plan_bytes(p), Bytes(reply.begin(), reply.end() - 1));

    p = plan(SIMF_NOISE);
    Bytes sent = plan_bytes(p);
    ASSERT_GT(sent.size(), reply.size());
    EXPECT_LE(sent.size(), reply.size() + 8);
    // Compared from the end, because noise goes in front of the reply, here 1 to 8 bytes of it.
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), sent.end() - (long)reply.size()));
    EXPECT_EQ(eot_count(sent), 1);

    p = plan(SIMF_ECHO);
    EXPECT_EQ(plan_bytes(p), [&] {
        Bytes both = x.frame;
        both.insert(both.end(), reply.begin(), reply.end());
        return both;
    }());
    EXPECT_EQ(p.echoLength, (int)x.frame.size());

    p = plan(SIMF_TRAILING);
    sent = plan_bytes(p);
    ASSERT_GT(sent.size(), reply.size());
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), sent.begin()));
    EXPECT_EQ(eot_count(sent), 1);

    p = plan(SIMF_ENDLESS);
    EXPECT_EQ(p.endless, 1);
    // The reply goes out without its EOT and check byte, and the bytes for the endless part hold
    // no EOT either, so the frame never finishes.
    EXPECT_EQ(plan_bytes(p), body);
    EXPECT_GT(p.endlessLength, 0);
    EXPECT_EQ(eot_count(Bytes(p.endlessBytes, p.endlessBytes + p.endlessLength)), 0);

    p = plan(SIMF_CONTROLS);
    sent = plan_bytes(p);
    // Only bytes after the three of the header may change; the length and the place of the EOT
    // stay, so a reader still finds a complete frame.
    ASSERT_EQ(sent.size(), reply.size());
    EXPECT_NE(sent, reply);
    EXPECT_EQ(sent[sent.size() - 2], 0x04);
    EXPECT_EQ(eot_count(sent), 1);
    EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + 3, sent.begin())) << "the header stays";

    p = plan(SIMF_SLOW);
    EXPECT_EQ(plan_bytes(p), reply);
    // Starts at 1 because the pauses of interest lie between bytes; the one before the first byte
    // is left unchecked.
    for (int i = 1; i < p.length; i++) {
        EXPECT_GE(p.pauseBefore[i], 2);
        EXPECT_LE(p.pauseBefore[i], 6);
    }
}

TEST_F(SimFault, TwiceSendsTheReplyAgainRightAfterItself)
{
    SimfPlan p = plan(SIMF_TWICE);
    Bytes doubled = x.reply;
    doubled.insert(doubled.end(), x.reply.begin(), x.reply.end());
    EXPECT_EQ(plan_bytes(p), doubled);
    EXPECT_EQ(p.applied[SIMF_TWICE], 1);
    EXPECT_EQ(simf_kind_of("twice", 5), SIMF_TWICE);

    // With trailing junk, the junk comes with each copy.
    simf_init(5);
    simf_add(SIMF_TRAILING, 1.0);
    simf_add(SIMF_TWICE, 1.0);
    simf_plan(&x.request, x.frame.data(), x.reply.data(), (int32_t)x.reply.size(), &p);
    // Reply and junk together form the unit that is repeated, so the two halves must be equal.
    // Junk drawn separately for each copy would make them differ.
    ASSERT_EQ(p.length % 2, 0);
    Bytes all = plan_bytes(p);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + p.length / 2), Bytes(all.begin() + p.length / 2, all.end()));
    EXPECT_GT(p.length, 2 * (int)x.reply.size());
}

TEST_F(SimFault, SplitMovesItsCutOneByteAlongEachTime)
{
    // Initialised once, outside the loops, because the cut position carries over from one plan to
    // the next. A 10-byte reply is cut before bytes 1 to 9 and then before byte 1 again; three
    // rounds cover that return.
    simf_init(5);
    simf_add(SIMF_SPLIT, 1.0);
    for (int round = 0; round < 3; round++) {
        for (int expectedCut = 1; expectedCut < (int)x.reply.size(); expectedCut++) {
            SimfPlan p;
            simf_plan(&x.request, x.frame.data(), x.reply.data(), (int32_t)x.reply.size(), &p);
            ASSERT_EQ(plan_bytes(p), x.reply);
            int cuts = 0, cut = -1;
            for (int i = 0; i < p.length; i++)
                if (p.pauseBefore[i]) cuts++, cut = i;
            ASSERT_EQ(cuts, 1);
            EXPECT_EQ(cut, expectedCut);
        }
    }
}

TEST_F(SimFault, FiltersAndRates)
{
    // Each exchange tests one filter: x has the right address but the wrong command, z the right
    // command but the wrong address, and z3 passes both.
    Exchange z = exchange(13, 'Z');
    simf_init(5);
    simf_add(SIMF_LOST, 1.0);
    simf_only_address(3);
    simf_only_command('Z');
    SimfPlan p;
    simf_plan(&x.request, x.frame.data(), x.reply.data(), (int32_t)x.reply.size(), &p);
    EXPECT_EQ(p.appliedCount, 0) << "V is not a faulted command";
    EXPECT_EQ(plan_bytes(p), x.reply);
    simf_plan(&z.request, z.frame.data(), z.reply.data(), (int32_t)z.reply.size(), &p);
    EXPECT_EQ(p.appliedCount, 0) << "13 is not a faulted address";
    Exchange z3 = exchange(3, 'Z');
    simf_plan(&z3.request, z3.frame.data(), z3.reply.data(), (int32_t)z3.reply.size(), &p);
    EXPECT_EQ(p.applied[SIMF_LOST], 1);

    // This also has to drop the two filters, since the V request in x is expected to lose replies
    // from here on.
    simf_init(5);
    simf_add(SIMF_LOST, 0.25);
    int lost = 0;
    for (int i = 0; i < 4000; i++) {
        simf_plan(&x.request, x.frame.data(), x.reply.data(), (int32_t)x.reply.size(), &p);
        lost += p.applied[SIMF_LOST];
    }
    // A rate of 0.25 over 4000 plans gives about 1000 losses with a standard deviation near 27, so
    // the limits leave wide room on both sides.
    EXPECT_GT(lost, 800);
    EXPECT_LT(lost, 1200);
    EXPECT_EQ(simf_add(SIMF_LOST, 1.5), 0);
    EXPECT_EQ(simf_kind_of("endless", 7), SIMF_ENDLESS);
    EXPECT_EQ(simf_kind_of("nothing", 7), -1);
}

TEST_F(SimFault, SameSeedSameRun)
{
    auto run = [&](uint32_t seed) {
        simf_init(seed);
        // Hang-up and lost are left out because they empty the plan, which would hide what the
        // other kinds did to the bytes.
        for (int k = 0; k < SIMF_KINDS; k++)
            if (k != SIMF_HANGUP && k != SIMF_LOST) simf_add(k, 0.3);
        std::vector<Bytes> sent;
        for (int i = 0; i < 50; i++) {
            SimfPlan p;
            simf_plan(&x.request, x.frame.data(), x.reply.data(), (int32_t)x.reply.size(), &p);
            sent.push_back(plan_bytes(p));
            // The pauses are appended as raw bytes, so that faults which change only the timing,
            // such as slow and split, count in the comparison too.
            sent.back().insert(sent.back().end(), (uint8_t *)p.pauseBefore, (uint8_t *)(p.pauseBefore + p.length));
        }
        return sent;
    };
    EXPECT_EQ(run(77), run(77));
    EXPECT_NE(run(77), run(78));
}

// The kind table: every kind has a name that reads back to it and a help text, and the
// draws keep their order, so a seeded run gives the faults it always gave. A reordered
// table changes the pattern below.
TEST_F(SimFault, KindTableNamesAndDrawOrder)
{
    for (int k = 0; k < SIMF_KINDS; k++) {
        std::string name = simf_kind_name(k);
        EXPECT_EQ(simf_kind_of(name.c_str(), (int32_t)name.size()), k) << name;
        EXPECT_STRNE(simf_kind_help(k), "") << name;
    }
    // The kinds up to split, each at 0.5: what seeded runs drew before later kinds joined the
    // table's end, and must go on drawing.
    simf_init(11);
    for (int k = 0; k <= SIMF_SPLIT; k++) simf_add(k, 0.5);
    std::string drawn;
    for (int i = 0; i < 6; i++) {
        SimfPlan p;
        simf_plan(&x.request, x.frame.data(), x.reply.data(), (int32_t)x.reply.size(), &p);
        // One digit for each kind in table order, one group for each reply. The first group,
        // 01011100001, says that kinds 1, 3, 4, 5 and 10 were applied to the first reply.
        for (int k = 0; k <= SIMF_SPLIT; k++) drawn += p.applied[k] ? '1' : '0';
        drawn += ' ';
    }
    EXPECT_EQ(drawn, "01011100001 10000010110 00110010000 00110110010 10111001110 11101000011 ");
}

// docs/protocol.md lists the kinds in the order of the table, one row each.
TEST(SimFaultDocs, ProtocolListsEveryKindInDrawOrder)
{
    std::ifstream in(VENTRA_SOURCE_DIR "/docs/protocol.md");
    ASSERT_TRUE(in.good());
    std::string line;
    // Skips to the heading of the faults section. If the heading is missing, the list stays empty
    // and the final comparison fails.
    while (std::getline(in, line) && line != "## 5. Faults") {}
    std::vector<std::string> listed;
    // Stops at the next second-level heading; a "### " line does not match the prefix, so
    // subsections are still read.
    while (std::getline(in, line) && line.rfind("## ", 0) != 0) {
        if (line.rfind("| ", 0) != 0) continue;
        // Takes the first cell of a row: in "| lost | text |" the first " |" is at 6, so 4
        // characters from index 2 give "lost". The column heading and the dashed row are dropped
        // below.
        std::string first = line.substr(2, line.find(" |") - 2);
        if (first != "Kind" && first.find("---") == std::string::npos) listed.push_back(first);
    }
    std::vector<std::string> kinds;
    kinds.reserve(SIMF_KINDS);
    for (int k = 0; k < SIMF_KINDS; k++) kinds.push_back(simf_kind_name(k));
    EXPECT_EQ(listed, kinds);
}

}  // namespace
