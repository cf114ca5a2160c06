// Each pump's story: reply sequences against the spans, sales, values and marks kept.
#include "trace/pump_story.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Must agree with the "03" that frame() writes into each reply, because run() passes this number
// beside the bytes and marks_made() checks that every mark carries it.
const int32_t ADDRESS = 3;

// A reply as the device gives it: ":", the sequence character when asked, "03", the body, EOT
// and a check byte (the module never reads it).
std::string frame(const std::string &body, int32_t shift)
{
    // The last two literals stay apart because a hex escape takes in all the hex digits after it,
    // so "\x04c" would be one escape and not EOT followed by c.
    return std::string(":") + (shift ? " " : "") + "03" + body + "\x04" + "c";
}

std::string field10(const char *value)
{
    // The width pads on the left to ten characters and "" gives ten blanks. A longer value would
    // not be cut to ten and would push the later fields out of place.
    char text[16];
    snprintf(text, sizeof text, "%10s", value);
    return text;
}

// Current Volume for pump 00: the pump's state, the hose in use showing it, its volume.
std::string v_reply(char state, int32_t hose, const char *volume, int32_t shift = 0)
{
    // Each hose takes 12 characters: its state, ten of volume and a blank. Hose 0 matches none of
    // them, so all eight read idle at 10.00. With state 'I' and a real hose, that hose still shows
    // the given volume, which is how a finished sale is written.
    std::string body = std::string("V00") + state;
    for (int32_t h = 1; h <= 8; h++)
        body += std::string(1, h == hose ? state : 'I') + field10(h == hose ? volume : "10.00") + " ";
    return frame(body, shift);
}

// Stored Totals (T) or Meter Totals (M, the volume meter): hose 1's total, the others fixed.
std::string total_reply(char letter, const char *hose1)
{
    // A T reply has one field per hose, while an M reply has two, so the total under test is the
    // second of each pair there.
    std::string body = letter == 'T' ? "T0 " : "M ";
    for (int32_t h = 1; h <= 8; h++) {
        if (letter == 'M') body += field10("5.00") + " ";
        body += field10(h == 1 ? hose1 : "100.00") + " ";
    }
    return frame(body, 0);
}

// Status: pump index 0 in state, the other pumps idle.
std::string y_reply(char state)
{
    std::string body = "Y";
    for (int32_t p = 0; p < 16; p++) body += std::string(1, p == 0 ? state : 'I') + "1";
    return frame(body, 0);
}

// Only a 'g' step uses letter and reply; the others leave them 0 and empty. An 'R' step's time is
// not passed on, so its place in the list is what puts it between two replies.
struct Step {
    double at;
    char what;  // 'g' good reply, 'r' refusal, 't' time-out, 'R' a Reset Totals sent
    char letter;
    std::string reply;
};

void run(const std::vector<Step> &steps)
{
    for (const Step &s : steps) {
        const uint8_t *bytes = (const uint8_t *)s.reply.data();
        // Reads back what frame() wrote: byte 1 is a blank with a sequence character and the '0'
        // of "03" without. The size test covers the empty replies of steps other than 'g'.
        int32_t shift = s.reply.size() > 1 && s.reply[1] == ' ' ? 1 : 0;
        switch (s.what) {
        case 'g': pump_reply(s.at, ADDRESS, (uint8_t)s.letter, 0, bytes, (int32_t)s.reply.size(), shift); break;
        case 'r': pump_refused(s.at, ADDRESS, 0); break;
        case 't': pump_timeout(s.at, ADDRESS, 0); break;
        // For a Reset Totals the step's what is itself the command letter, so it is passed instead
        // of s.letter.
        default: pump_request(ADDRESS, (uint8_t)s.what); break;
        }
    }
}

// The marks made, as the log names them with their hose: "total-down/1".
std::vector<std::string> marks_made(void)
{
    std::vector<std::string> out;
    // Starting at 0 on each call reads from the oldest mark kept, so a caller that wants only its
    // own marks has to call pump_clear() first.
    uint64_t cursor = 0;
    PumpMark m;
    while (pump_next_mark(&cursor, &m)) {
        EXPECT_EQ(m.address, ADDRESS);
        EXPECT_EQ(m.pump, 0);
        out.push_back(std::string(pump_mark_name(m.kind)) + "/" + std::to_string(m.hose));
    }
    return out;
}

// The marks are listed in the order they are made, in the form marks_made() gives; an empty list
// means that none may appear.
struct MarkCase {
    const char *name;
    std::vector<Step> steps;
    std::vector<std::string> marks;
};

// Hose 1, because that is the only total total_reply() lets a case change.
std::string down(void)
{
    return std::string(pump_mark_name(PUMP_MARK_TOTAL_DOWN)) + "/1";
}

class PumpStory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first limit is for a flowing hose that stops counting, the second for a lifted
        // nozzle, both in the unit of the steps' times. A volume last changed at 10 is unmarked at
        // 69 (59 on) and marked at 71 (61 on); a nozzle up since 0 is unmarked at 299 and marked
        // at 301.
        pump_limits(60, 300);
        // The module's records outlive a test, so each one starts by emptying them.
        pump_clear();
    }
};

TEST_F(PumpStory, MarksAreMadeOnlyForWhatWasSeen)
{
    // A volume that stops belongs to a hose, 2 in these cases; a lifted nozzle is a mark of the
    // whole pump and carries hose 0.
    const std::string notMoving = std::string(pump_mark_name(PUMP_MARK_NOT_MOVING)) + "/2";
    const std::string held = std::string(pump_mark_name(PUMP_MARK_HELD)) + "/0";
    // A condition that lasts is marked once: 500.00, 499.90, 499.80 gives one mark, and only after
    // the rise to 520.00 does 510.00 give a second. A reset excuses just the next fall, so 20.00
    // to 10.00 later is marked.
    const std::vector<MarkCase> cases = {
        {"a stored total that fell",
         {{0, 'g', 'T', total_reply('T', "264116.43")}, {5, 'g', 'T', total_reply('T', "264100.00")}},
         {down()}},
        {"a meter total that fell",
         {{0, 'g', 'M', total_reply('M', "5000.00")}, {5, 'g', 'M', total_reply('M', "4999.99")}},
         {down()}},
        {"a total that wrapped near the top",
         {{0, 'g', 'T', total_reply('T', "9999990.00")}, {5, 'g', 'T', total_reply('T', "5.00")}},
         {}},
        {"a Reset Totals between two totals",
         {{0, 'g', 'T', total_reply('T', "264116.43")}, {2, 'R', 0, ""}, {5, 'g', 'T', total_reply('T', "0.00")}},
         {}},
        {"a fall after the reset is still one",
         {{0, 'g', 'T', total_reply('T', "500.00")},
          {2, 'R', 0, ""},
          {5, 'g', 'T', total_reply('T', "0.00")},
          {7, 'g', 'T', total_reply('T', "20.00")},
          {9, 'g', 'T', total_reply('T', "10.00")}},
         {down()}},
        {"a total that keeps going down, then rises and falls again",
         {{0, 'g', 'T', total_reply('T', "500.00")},
          {1, 'g', 'T', total_reply('T', "499.90")},
          {2, 'g', 'T', total_reply('T', "499.80")},
          {3, 'g', 'T', total_reply('T', "520.00")},
          {4, 'g', 'T', total_reply('T', "510.00")}},
         {down(), down()}},
        {"a total that grew",
         {{0, 'g', 'T', total_reply('T', "100.00")}, {5, 'g', 'T', total_reply('T', "150.00")}},
         {}},
        {"a flowing hose whose volume stops",
         {{0, 'g', 'V', v_reply('F', 2, "5.00")},
          {10, 'g', 'V', v_reply('F', 2, "6.00")},
          {69, 'g', 'V', v_reply('F', 2, "6.00")},
          {71, 'g', 'V', v_reply('F', 2, "6.00")},
          {200, 'g', 'V', v_reply('F', 2, "6.00")}},
         {notMoving}},
        {"a flowing hose that keeps counting",
         {{0, 'g', 'V', v_reply('F', 2, "1.00")},
          {50, 'g', 'V', v_reply('F', 2, "20.00")},
          {100, 'g', 'V', v_reply('F', 2, "40.00")},
          {150, 'g', 'V', v_reply('F', 2, "60.00")}},
         {}},
        {"a nozzle lifted too long",
         {{0, 'g', 'Y', y_reply('H')},
          {299, 'g', 'Y', y_reply('H')},
          {301, 'g', 'Y', y_reply('H')},
          {400, 'g', 'Y', y_reply('H')}},
         {held}},
        {"armed, then flowing in time",
         {{0, 'g', 'Y', y_reply('A')}, {200, 'g', 'Y', y_reply('F')}, {400, 'g', 'Y', y_reply('F')}},
         {}},
        {"a pump refused every time",
         {{0, 'r', 0, ""}, {1, 'r', 0, ""}, {2, 'r', 0, ""}, {3, 'r', 0, ""}},
         {std::string(pump_mark_name(PUMP_MARK_REFUSED_ALWAYS)) + "/0"}},
        {"a pump only sometimes answered",
         {{0, 'g', 'Y', y_reply('I')}, {1, 't', 0, ""}, {2, 't', 0, ""}, {3, 'r', 0, ""}, {4, 't', 0, ""}},
         {std::string(pump_mark_name(PUMP_MARK_ANSWERED_SOMETIMES)) + "/0"}},
        {"two time-outs among good replies",
         {{0, 'g', 'Y', y_reply('I')}, {1, 't', 0, ""}, {2, 't', 0, ""}, {3, 'g', 'Y', y_reply('I')}},
         {}},
    };
    for (const MarkCase &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same pump and start again at time 0. Without this, "a total that grew"
        // would open at 100.00 just after the 510.00 of the case before and look like a fall. The
        // limits from SetUp() are not set again, so they must survive the clearing.
        pump_clear();
        run(c.steps);
        EXPECT_EQ(marks_made(), c.marks);
    }
}

TEST_F(PumpStory, SpansAndSalesFollowCurrentVolume)
{
    // The sequence character moves every field one place along, so both forms of the same replies
    // must give the same record.
    for (int32_t shift = 0; shift <= 1; shift++) {
        SCOPED_TRACE(shift ? "with a sequence character" : "without");
        pump_clear();
        run({{0, 'g', 'V', v_reply('I', 0, "", shift)},
             {10, 'g', 'V', v_reply('A', 3, "0.00", shift)},
             {12, 'g', 'V', v_reply('F', 3, "1.00", shift)},
             {20, 'g', 'V', v_reply('F', 3, "9.50", shift)},
             {25, 'g', 'V', v_reply('I', 3, "9.75", shift)}});
        const PumpRecord *r = pump_record(ADDRESS, 0);
        ASSERT_NE(r, nullptr);
        std::string states;
        // Spans are counted back from the newest at 0, so going from 3 down to 0 spells them in
        // time order. The two F replies at 12 and 20 share one span.
        for (int32_t back = 3; back >= 0; back--) states += pump_span(r, back)->state;
        EXPECT_EQ(states, "IAFI");
        EXPECT_EQ(pump_span(r, 1)->from, 12);
        EXPECT_EQ(pump_span(r, 1)->to, 25);
        // The F span runs from 12 to the reply at 25 that ended it, 13 in all. The idle share is
        // only the first span's 10, as the one opened at 25 has no length yet.
        EXPECT_EQ(r->inState[pump_state_index('F')], 13);
        EXPECT_EQ(r->inState[pump_state_index('I')], 10);
        // Arming at 10 opens no sale; it starts with the first flowing reply at 12.
        ASSERT_EQ(r->saleCount, 1);
        const PumpSale *sale = pump_sale(r, 0);
        EXPECT_EQ(sale->hose, 3);
        EXPECT_STREQ(sale->volume, "9.75");  // as the hose showed it once the flow ended
        EXPECT_EQ(sale->from, 12);
        EXPECT_EQ(sale->to, 25);
        EXPECT_EQ(r->good, 5);
    }
}

TEST_F(PumpStory, ValuesAreKeptWhenTheyChange)
{
    run({{0, 'g', 'T', total_reply('T', "100.00")},
         {5, 'g', 'T', total_reply('T', "100.00")},
         {9, 'g', 'T', total_reply('T', "120.00")}});
    const PumpRecord *r = pump_record(ADDRESS, 0);
    // The first reply gives all 8 hoses; the third only hose 1's change.
    EXPECT_EQ(r->valueCount, 9);
    const PumpValue *latest = pump_value(r, 0);
    EXPECT_EQ(latest->letter, 'T');
    EXPECT_EQ(latest->hose, 1);
    EXPECT_STREQ(latest->text, "120.00");
    EXPECT_EQ(latest->at, 9);
}

TEST_F(PumpStory, RingsKeepTheNewestAndCountTheRest)
{
    // Nine more than the ring holds. The state alternates with every reply, so span i starts at
    // time i and the oldest one kept starts at 9.
    const int32_t changes = PUMP_SPANS + 9;
    for (int32_t i = 0; i < changes; i++) run({{(double)i, 'g', 'Y', y_reply(i % 2 ? 'H' : 'I')}});
    const PumpRecord *r = pump_record(ADDRESS, 0);
    EXPECT_EQ(r->spanCount, changes);
    EXPECT_EQ(pump_span(r, PUMP_SPANS), nullptr);
    EXPECT_EQ(pump_span(r, 0)->from, changes - 1);
    EXPECT_EQ(pump_span(r, PUMP_SPANS - 1)->from, changes - PUMP_SPANS);
    // The share of each state counts the dropped spans too.
    EXPECT_EQ(r->inState[pump_state_index('I')] + r->inState[pump_state_index('H')], changes - 1);

    // A reader left far behind starts again from the oldest mark kept: every pump of the
    // table refused until marked makes more marks than the ring holds.
    for (int32_t a = 0; a < PUMP_ADDRESSES; a++)
        for (int32_t p = 0; p < PUMP_PUMPS; p++)
            for (int32_t i = 0; i < PUMP_MISSES_FOR_MARK; i++) pump_refused(i, a, p);
    // Guards the premise: were the table no larger than the ring, no mark would be dropped and the
    // count below would prove nothing.
    ASSERT_GT(PUMP_ADDRESSES * PUMP_PUMPS, PUMP_MARKS);
    uint64_t cursor = 0;
    PumpMark m;
    int32_t read = 0;
    while (pump_next_mark(&cursor, &m)) read++;
    EXPECT_EQ(read, PUMP_MARKS);
    // Relies on the final call, which finds no mark, leaving m as it was. The loops end on the
    // last pump of the last address, so the newest mark is that pump's.
    EXPECT_EQ(m.address, PUMP_ADDRESSES - 1);
    EXPECT_EQ(m.pump, PUMP_PUMPS - 1);
}

TEST_F(PumpStory, RepliesOutsideTheTableAreIgnored)
{
    std::string reply = y_reply('H');
    // The frame's text says address 03 while the argument is one past the table, so the unseen
    // record checked at the end also shows that the argument decides where a reply goes.
    pump_reply(0, PUMP_ADDRESSES, 'Y', 0, (const uint8_t *)reply.data(), (int32_t)reply.size(), 0);
    pump_refused(0, ADDRESS, PUMP_PUMPS);
    pump_timeout(0, -1, 0);
    EXPECT_EQ(pump_record(PUMP_ADDRESSES, 0), nullptr);
    EXPECT_EQ(pump_record(ADDRESS, PUMP_PUMPS), nullptr);
    // A pump inside the table has a record even before it is heard, so an untouched one shows as
    // seen 0 and not as a null pointer.
    EXPECT_EQ(pump_record(ADDRESS, 0)->seen, 0);
}

}  // namespace
