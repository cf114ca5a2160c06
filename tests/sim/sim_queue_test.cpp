// The output queue: a reply waits for the request's time on the wire and the reply delay,
// leaves one character time per byte, never overlaps the reply before it; an echo leaves
// at once; an endless reply goes round until stopped; a full line holds the queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sim/sim_queue.h"

namespace {

const int64_t MS = 1000000;
const int64_t CHAR_NS = 1041666;  // 10 bits at 9600 baud

SimfPlan plan_of(const std::string &bytes, int32_t echoLength = 0)
{
    SimfPlan p = {};
    for (char c : bytes) {
        p.pauseBefore[p.length] = 0;
        p.bytes[p.length++] = (uint8_t)c;
    }
    p.echoLength = echoLength;
    return p;
}

// Everything due at now, taken off the queue as the line would.
std::string take(int64_t now)
{
    uint8_t bytes[512];
    int32_t n = simq_due_bytes(now, bytes, sizeof bytes);
    simq_sent(n, 0);
    return std::string(bytes, bytes + n);
}

TEST(SimQueue, ReplyWaitsForTheWireAndTheDelayThenLeavesAtTheLineRate)
{
    simq_init(CHAR_NS, 5, 5, 1);
    SimfPlan p = plan_of("abc");
    // A 6-byte request began at 0 and was complete at 2 ms (the pty delivered it early).
    simq_schedule(&p, 2 * MS, 0, 6);
    int64_t first = 6 * CHAR_NS + 5 * MS;
    EXPECT_EQ(simq_next_due(2 * MS), first);
    EXPECT_EQ(take(first - 1), "");
    EXPECT_EQ(take(first), "a");
    EXPECT_EQ(take(first + CHAR_NS - 1), "");
    EXPECT_EQ(take(first + 2 * CHAR_NS), "bc");
    EXPECT_EQ(simq_next_due(first + 2 * CHAR_NS), -1);
}

// A replayed reply keeps its recorded reply time: the delay it is given stands for that
// one reply instead of a drawn one; the next reply draws again.
TEST(SimQueue, AReplayedReplyWaitsItsRecordedTime)
{
    simq_init(CHAR_NS, 5, 5, 1);
    SimfPlan p = plan_of("ab");
    simq_next_delay(40 * MS);
    simq_schedule(&p, 2 * MS, 0, 6);
    EXPECT_EQ(simq_next_due(2 * MS), 6 * CHAR_NS + 40 * MS);
    take(6 * CHAR_NS + 40 * MS + CHAR_NS);
    simq_schedule(&p, 100 * MS, 100 * MS, 6);
    EXPECT_EQ(simq_next_due(100 * MS), 100 * MS + 6 * CHAR_NS + 5 * MS);
}

TEST(SimQueue, EchoLeavesAtOnceAndRepliesNeverOverlap)
{
    simq_init(CHAR_NS, 0, 0, 1);
    SimfPlan echoed = plan_of("EEab", 2);
    simq_schedule(&echoed, 10 * MS, 10 * MS, 2);
    EXPECT_EQ(take(10 * MS), "E");
    EXPECT_EQ(take(10 * MS + CHAR_NS), "E");
    // The reply waits for the request's two characters on the wire.
    EXPECT_EQ(simq_next_due(10 * MS), 10 * MS + 2 * CHAR_NS);
    // A second reply scheduled now queues behind the first, one character apart.
    SimfPlan second = plan_of("xy");
    simq_schedule(&second, 10 * MS, 10 * MS, 0);
    EXPECT_EQ(take(10 * MS + 3 * CHAR_NS), "ab");
    EXPECT_EQ(take(10 * MS + 4 * CHAR_NS - 1), "");
    EXPECT_EQ(take(10 * MS + 5 * CHAR_NS), "xy");
}

TEST(SimQueue, WithoutPacingTheDelayStaysAndDrawnDelaysStayInTheirRange)
{
    simq_init(0, 3, 3, 1);
    SimfPlan p = plan_of("abc");
    simq_schedule(&p, 100 * MS, 0, 6);
    EXPECT_EQ(take(103 * MS - 1), "");
    EXPECT_EQ(take(103 * MS), "abc");
    simq_init(0, 2, 9, 1);
    int64_t low = 9 * MS, high = 2 * MS;
    for (int i = 0; i < 200; i++) {
        int64_t d = simq_delay_ns();
        low = std::min(low, d);
        high = std::max(high, d);
    }
    EXPECT_EQ(low, 2 * MS);
    EXPECT_EQ(high, 9 * MS);
}

TEST(SimQueue, EndlessReplyGoesRoundUntilStopped)
{
    simq_init(0, 0, 0, 1);
    SimfPlan p = plan_of(":03V");
    p.endless = 1;
    p.endlessBytes[0] = '1';
    p.endlessBytes[1] = '2';
    p.endlessBytes[2] = '3';
    p.endlessLength = 3;
    simq_schedule(&p, 0, 0, 0);
    EXPECT_EQ(take(0), ":03V");
    EXPECT_EQ(simq_next_due(5), 5) << "an endless reply is always due";
    std::string flood = take(1) + take(2);
    EXPECT_GE(flood.size(), 6u);
    EXPECT_EQ(flood.substr(0, 7), "1231231");
    int64_t sent = 0;
    EXPECT_EQ(simq_stop_endless(&sent), 1);
    EXPECT_GE(sent, (int64_t)flood.size());
    EXPECT_EQ(simq_next_due(3), -1);
    EXPECT_EQ(simq_stop_endless(&sent), 0);
}

TEST(SimQueue, FullLineHoldsTheQueueUntilWritable)
{
    simq_init(0, 0, 0, 1);
    SimfPlan p = plan_of("abcd");
    simq_schedule(&p, 0, 0, 0);
    uint8_t bytes[8];
    ASSERT_EQ(simq_due_bytes(0, bytes, sizeof bytes), 4);
    simq_sent(1, 1);  // the line took one byte and is full
    EXPECT_EQ(simq_line_full(), 1);
    EXPECT_EQ(simq_next_due(0), -1);
    simq_writable();
    EXPECT_EQ(simq_next_due(0), 0);
    EXPECT_EQ(take(0), "bcd");
    simq_schedule(&p, 0, 0, 0);
    simq_clear();
    EXPECT_EQ(simq_next_due(0), -1);
}

}  // namespace
