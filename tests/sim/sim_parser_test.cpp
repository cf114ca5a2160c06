// The request parser: frames among noise, cut short, too long, with top-bit bytes, and
// the sequence-character rule of the decoder.
#include <gtest/gtest.h>

#include "sim/sim_parser.h"
#include "tests/sim/sim_requests.h"

namespace {

// A parser event with its own copy of the bytes, so that events can be collected and compared
// after the parser has moved on.
struct Seen {
    int kind;
    Bytes bytes;
    bool operator==(const Seen &o) const
    {
        return kind == o.kind && bytes == o.bytes;
    }
};

// Lets a failed comparison print the bytes in hex, since many of them are not printable.
std::ostream &operator<<(std::ostream &out, const Seen &s)
{
    out << (s.kind == SIMP_FRAME ? "frame" : "noise") << "[";
    for (uint8_t b : s.bytes) out << ' ' << std::hex << (int)b;
    return out << " ]";
}

// Feed the bytes, then let the line go quiet.
std::vector<Seen> parse(const Bytes &input)
{
    // The parser keeps its state between calls, so each input starts from a reset. A fed byte
    // gives at most one event, and the same SimpEvent is used again for the next one, which is why
    // its bytes are copied at once. The flush at the end turns an unfinished frame or leftover
    // bytes into noise.
    simp_reset();
    std::vector<Seen> seen;
    SimpEvent e;
    for (uint8_t b : input)
        if (simp_feed(b, &e)) seen.push_back({e.kind, Bytes(e.bytes, e.bytes + e.length)});
    if (simp_flush(&e)) seen.push_back({e.kind, Bytes(e.bytes, e.bytes + e.length)});
    return seen;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Stops at the first zero byte, so it cannot build input that contains one.
Bytes text(const char *s)
{
    return Bytes(s, s + strlen(s));
}

Seen frame(const Bytes &b)
{
    return {SIMP_FRAME, b};
}
Seen noise(const Bytes &b)
{
    return {SIMP_NOISE, b};
}

TEST(SimParser, StreamsOfFramesAndNoise)
{
    Bytes z = request(3, 'Z', "");
    Bytes v = request(3, 'V', eight_groups(0));
    Bytes zSeq = request(3, 'Z', "", ':');  // ":" as the sequence character
    // The ':' and address, the command letter and seven payload characters of a 38-byte request.
    Bytes cut(v.begin(), v.begin() + 11);
    // 74 bytes with no EOT, which must come back as a single piece of noise.
    Bytes tooLong = cat({text(":03V"), Bytes(70, '7')});
    // A ':' right after the command letter is a sequence character, and one after the EOT is the
    // check byte; one further on in the payload starts a new frame and turns what came before into
    // noise. The parser does not verify the check byte: in the last case the sum would call for
    // 0x90, yet the bytes count as a frame.
    struct Case {
        const char *name;
        Bytes input;
        std::vector<Seen> expected;
    } cases[] = {
        {"one frame", z, {frame(z)}},
        {"two frames back to back", cat({v, z}), {frame(v), frame(z)}},
        {"noise between frames", cat({z, text("xx\r\n"), z}), {frame(z), noise(text("xx\r\n")), frame(z)}},
        {"noise at the end, line quiet", cat({z, text("abc")}), {frame(z), noise(text("abc"))}},
        {"frame cut short by the next frame", cat({cut, z}), {noise(cut), frame(z)}},
        {"frame cut short, line quiet", cut, {noise(cut)}},
        {"colon as sequence character", zSeq, {frame(zSeq)}},
        {"too long without EOT", cat({tooLong, z}), {noise(tooLong), frame(z)}},
        {"top bit in a frame", cat({text(":03V\x80"), z}), {noise(text(":03V\x80")), frame(z)}},
        {"top bit between frames", cat({Bytes{0xFF, 0x9B}, z}), {noise(Bytes{0xFF, 0x9B}), frame(z)}},
        {"letters for address digits", cat({text(":AB"), z}), {noise(text(":AB")), frame(z)}},
        {"EOT as command letter", cat({text(":03\x04\x05"), z}), {noise(text(":03\x04\x05")), frame(z)}},
        {"check byte may be a colon",
         Bytes{':', '0', '0', 'O', 'A', 'B', 0x04, ':'},
         {frame(Bytes{':', '0', '0', 'O', 'A', 'B', 0x04, ':'})}},
    };
    for (const Case &c : cases) EXPECT_EQ(parse(c.input), c.expected) << c.name;
}

TEST(SimParser, LongNoiseComesInRuns)
{
    std::vector<Seen> seen = parse(Bytes(500, 'x'));
    size_t total = 0;
    for (const Seen &s : seen) {
        EXPECT_EQ(s.kind, SIMP_NOISE);
        EXPECT_LE(s.bytes.size(), (size_t)SIMP_NOISE_SIZE);
        total += s.bytes.size();
    }
    // No byte may be lost or reported twice. At most three runs for 500 bytes also means that a
    // run must be able to hold at least 167.
    EXPECT_EQ(total, 500u);
    EXPECT_LE(seen.size(), 3u);
}

TEST(SimParser, EveryByteValueNeverStopsTheParser)
{
    // Every byte value at every offset of a frame, a quiet line, then a good frame: the
    // good frame is found, whatever came before it.
    Bytes z = request(3, 'Z', "");
    // The Z request has six bytes, so offsets 1 to 5 replace each byte after the ':' in turn, the
    // check byte included. At offset 5 the bytes already form a frame, whatever the last value is.
    for (int offset = 1; offset < 6; offset++) {
        for (int value = 0; value < 256; value++) {
            simp_reset();
            SimpEvent e;
            for (int i = 0; i < offset; i++) simp_feed(z[i], &e);
            simp_feed((uint8_t)value, &e);
            simp_flush(&e);
            // After a flush nothing may wait in the parser, or the next frame would be joined to
            // old bytes.
            EXPECT_EQ(simp_pending(), 0);
            int frames = 0;
            for (uint8_t b : z)
                if (simp_feed(b, &e) && e.kind == SIMP_FRAME) frames++;
            EXPECT_EQ(frames, 1) << "offset " << offset << " value " << value;
            // The last byte of z completes the frame, so e still holds that event here.
            EXPECT_EQ(Bytes(e.bytes, e.bytes + e.length), z);
        }
    }
}

// A sequence of -1 means the request carries none.
struct SequenceCase {
    Bytes frame;
    int sequence;
    bool payloadOk;
};

TEST(SimParser, SequenceCharacterRule)
{
    // Digits and letters can be sequence characters too, so the character alone does not decide:
    // "04" after S has none, while "104" is '1' followed by "04". The last case is one character
    // short, which clears payloadOk but leaves checkOk set.
    SequenceCase cases[] = {
        {request(3, 'V', eight_groups(0)), -1, true},
        {request(3, 'V', eight_groups(0), ' '), ' ', true},
        {request(3, 'T', eight_groups(9), 0x7F), 0x7F, true},
        {request(3, 'Z', ""), -1, true},
        {request(3, 'Z', "", '0'), '0', true},
        {request(3, 'S', "04"), -1, true},
        {request(3, 'S', "04", '1'), '1', true},
        {request(3, 'P', "12", ' '), ' ', true},
        {request(3, 'M', " 03", ' '), ' ', true},
        {request(3, 'F', " 03"), -1, true},
        {request(3, 'Y', " 03", 'Y'), 'Y', true},
        {request(3, 'L', "0110123456789", '5'), '5', true},
        {request(3, 'R', "", 0x20), 0x20, true},
        {request(0, 'O', "GilbarcoCL"), -1, true},
        {request(0, 'O', "GilbarcoCL", 'X'), 'X', true},
        {request(0, 'O', "Bennett515", 'B'), 'B', true},
        {request(3, 'S', "4"), -1, false},
    };
    for (const SequenceCase &c : cases) {
        // Without the reset, the previous case could decide how an O request is read.
        simp_reset();
        SimRequest q;
        ASSERT_TRUE(simp_decode(c.frame.data(), (int32_t)c.frame.size(), &q));
        EXPECT_EQ(q.checkOk, 1);
        EXPECT_EQ(q.sequence, c.sequence) << std::string(c.frame.begin(), c.frame.end());
        EXPECT_EQ(q.payloadOk, c.payloadOk) << std::string(c.frame.begin(), c.frame.end());
    }
}

TEST(SimParser, UnknownDispenserTypeFollowsThePreviousRequest)
{
    simp_reset();
    SimRequest q;
    Bytes withSequence = request(3, 'Z', "", '!');
    // The name is not a known one, so its 'X' could be a sequence character or the first letter.
    // The same frame is decoded twice: after a request with a sequence character 'X' is taken as
    // one, after a plain request it belongs to the name.
    Bytes type = request(0, 'O', "XAcme");
    ASSERT_TRUE(simp_decode(withSequence.data(), (int32_t)withSequence.size(), &q));
    ASSERT_TRUE(simp_decode(type.data(), (int32_t)type.size(), &q));
    EXPECT_EQ(q.sequence, 'X');
    Bytes plain = request(3, 'Z', "");
    ASSERT_TRUE(simp_decode(plain.data(), (int32_t)plain.size(), &q));
    ASSERT_TRUE(simp_decode(type.data(), (int32_t)type.size(), &q));
    EXPECT_EQ(q.sequence, -1);
}

}  // namespace
