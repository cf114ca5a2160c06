// The trace line writer: the fields as docs/protocol.md gives them, escapes, and a line
// too long for the buffer cut at a field boundary rather than in the middle of hex=.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/trace_line.h"

namespace {

// Builds the string from the counted length, not up to a terminator, so a stray zero byte or a
// wrong length fails the comparison.
std::string text_of(const TraceLine &l)
{
    return std::string(l.text, (size_t)l.length);
}

TEST(TraceLine, RequestLineAsTheSimulatorWritesIt)
{
    static TraceLine l;
    // The last byte is the check byte: the six sum to 256, a multiple of 128.
    const uint8_t frame[] = {0x3A, 0x30, 0x33, 0x5A, 0x04, 0x05};
    trl_begin(&l, 0.412345, "rx");
    trl_field(&l, "addr=%02d", 3);
    trl_command(&l, 'Z');
    // -1 means no sequence character and is written as "-".
    trl_sequence(&l, -1);
    trl_field(&l, "check=ok");
    trl_frame(&l, frame, 6);
    trl_end(&l);
    EXPECT_EQ(text_of(l),
              "0.412345 rx addr=03 cmd=Z seq=- check=ok len=6 hex=3A 30 33 5A 04 05 text=\":03Z\\x04\\x05\"\n");
}

TEST(TraceLine, Renderings)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int command;
        int sequence;
        std::string expected;
    } cases[] = {
        {{'"', '\\', 'a'}, 'V', 0x20, "1.000000 tx cmd=V seq=20 len=3 hex=22 5C 61 text=\"\\\"\\\\a\"\n"},
        {{0x1B, 0x9B, 0x7F}, 0x1B, 0x7F, "1.000000 tx cmd=\\x1B seq=7F len=3 hex=1B 9B 7F text=\"\\x1B\\x9B\\x7F\"\n"},
        {{}, ' ', -1, "1.000000 tx cmd=\\x20 seq=- len=0 hex= text=\"\"\n"},
    };
    static TraceLine l;
    // One line serves every case, so trl_begin must drop the previous text. The empty case passes
    // length 0 with a data() that may be null.
    for (const Case &c : cases) {
        trl_begin(&l, 1.0, "tx");
        trl_command(&l, (uint8_t)c.command);
        trl_sequence(&l, c.sequence);
        trl_frame(&l, c.bytes.data(), (int32_t)c.bytes.size());
        trl_end(&l);
        EXPECT_EQ(text_of(l), c.expected);
    }
}

TEST(TraceLine, TooLongIsCutBetweenFieldsAndMarked)
{
    static TraceLine l;
    // At two hex digits and a space per byte, hex= alone would need about 49,000 characters, three
    // times TRL_SIZE.
    std::vector<uint8_t> bytes(TRL_SIZE, 'x');
    trl_begin(&l, 2.5, "noise");
    trl_bytes(&l, bytes.data(), (int32_t)bytes.size());
    // Short enough to fit after len=, yet expected to be missing: once a field is dropped, later
    // ones are too, and only cut=1 follows.
    trl_field(&l, "after=1");
    trl_end(&l);
    EXPECT_EQ(text_of(l), "2.500000 noise len=16384 cut=1\n");
    EXPECT_LT(l.length, TRL_SIZE);
}

}  // namespace
