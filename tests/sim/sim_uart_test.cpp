// The mismatch model of --match-settings: which tester settings against which device
// settings give the reply, silence, or bytes that frame nothing, and how many.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_uart.h"
#include "tests/sim/sim_requests.h"

namespace {

SimlSettings setting(const std::string &text)  // "9600 8N1"
{
    SimlSettings s;
    s.baud = std::stoi(text.substr(0, text.find(' ')));
    std::string frame = text.substr(text.find(' ') + 1);
    s.dataBits = frame[0] - '0';
    s.parity = frame[1] == 'O' ? 1 : frame[1] == 'E' ? 2 : 0;
    s.stopBits = frame[2] - '0';
    return s;
}

Bytes z_reply()
{
    std::string body = ":03Z161111112111111111\x04";
    Bytes reply(body.begin(), body.end());
    reply.push_back(check_of(reply));
    return reply;
}

// A request to 03 and its reply between a tester and a device set as the rows say.
TEST(SimUart, WhichSettingsGetTheReplySilenceOrGarbage)
{
    Bytes z = request(3, 'Z', ""), reply = z_reply();
    struct Case {
        const char *tester, *device;
        int32_t outcome;
        int32_t heard;  // bytes the tester gets
    } cases[] = {
        // Alike, or only the stop bits otherwise: a UART looks at the first stop bit only.
        {"9600 8N1", "9600 8N1", SIMU_REPLY, 24},
        {"2400 7E1", "2400 7E1", SIMU_REPLY, 24},
        {"9600 8N1", "9600 8N2", SIMU_REPLY, 24},
        {"1200 7O2", "1200 7O1", SIMU_REPLY, 24},
        // Another rate: the device hears bytes that frame nothing, and is silent.
        {"4800 8N1", "9600 8N1", SIMU_SILENT, 0},
        {"9600 8N1", "4800 8N1", SIMU_SILENT, 0},
        {"1200 8N1", "9600 8N1", SIMU_SILENT, 0},
        {"9600 8N1", "1200 8N1", SIMU_SILENT, 0},
        {"2400 7E1", "4800 7E1", SIMU_SILENT, 0},
        {"115200 8N1", "9600 8N1", SIMU_SILENT, 0},
        {"300 8N1", "9600 8N1", SIMU_SILENT, 0},
        {"115200 8N1", "115200 8N1", SIMU_REPLY, 24},
        // The right rate, other data bits or parity. A tester at 8N1 sends what a device
        // with 7 data bits reads whole (the eighth bit of ASCII is 0 where its parity bit
        // is looked for, and nobody acts on the parity): the device answers, and its parity
        // bits reach the tester as eighth bits.
        {"9600 8N1", "9600 7E1", SIMU_GARBAGE, 24},
        {"9600 8N1", "9600 7O1", SIMU_GARBAGE, 24},
        // A parity bit where the tester expects its stop bit: a framing error where that
        // bit is 0, and the UART takes it for the next start bit: one byte more.
        {"9600 8N1", "9600 8E1", SIMU_GARBAGE, 25},
        {"9600 7N1", "9600 7E2", SIMU_GARBAGE, 26},
        // Parity bits that the device reads as data (or as a start bit): its request never
        // comes whole, so it is silent.
        {"9600 7E1", "9600 8N1", SIMU_SILENT, 0},
        {"9600 8E1", "9600 8N1", SIMU_SILENT, 0},
        {"9600 8O1", "9600 8N1", SIMU_SILENT, 0},
        {"1200 7O1", "1200 8N1", SIMU_SILENT, 0},
        {"9600 8N1", "9600 7N1", SIMU_SILENT, 0},
        // Both with a parity bit in the same place: the data comes whole, neither end acts
        // on the parity.
        {"9600 8E1", "9600 8O1", SIMU_REPLY, 24},
        {"9600 7O1", "9600 7E1", SIMU_REPLY, 24},
    };
    for (const Case &c : cases) {
        SimlSettings t = setting(c.tester), d = setting(c.device);
        uint8_t heard[256];
        int32_t n = -1;
        EXPECT_EQ(simu_exchange(&t, &d, z.data(), (int32_t)z.size(), reply.data(), (int32_t)reply.size(), heard,
                                sizeof heard, &n),
                  c.outcome)
            << c.tester << " against " << c.device;
        EXPECT_EQ(n, c.heard) << c.tester << " against " << c.device;
        EXPECT_EQ(simu_same(&t, &d), c.outcome == SIMU_REPLY && c.heard == 24 && t.parity == d.parity)
            << c.tester << " against " << c.device;
    }
}

// The classic: a device at 7E1 read by a port at 8N1 gives its bytes with their parity bit
// as the eighth bit, so the EOT (one bit set) arrives as 84 and nothing ends the frame.
TEST(SimUart, SevenEvenReadAsEightNoneSetsTheParityBitOnTop)
{
    SimlSettings device = setting("9600 7E1"), tester = setting("9600 8N1");
    Bytes reply = z_reply();
    uint8_t heard[64];
    ASSERT_EQ(simu_hear(&device, &tester, reply.data(), (int32_t)reply.size(), heard, sizeof heard),
              (int32_t)reply.size());
    for (size_t i = 0; i < reply.size(); i++) {
        int ones = __builtin_popcount(reply[i]);
        EXPECT_EQ(heard[i], (uint8_t)(reply[i] | ((ones & 1) << 7))) << i;
    }
    EXPECT_EQ(heard[reply.size() - 2], 0x84);
}

// A receiver faster than its sender assembles several bytes a character, never more than
// the ratio of the rates says; nothing at all from no bytes.
TEST(SimUart, BytesHeardStayWithinTheirBound)
{
    SimlSettings slow = setting("1200 8N1"), fast = setting("9600 8N1");
    Bytes all;
    for (int b = 0; b < 256; b++) all.push_back((uint8_t)b);
    static uint8_t heard[256 * SIMU_SLOWEST_RATIO * 2];
    int32_t n = simu_hear(&slow, &fast, all.data(), (int32_t)all.size(), heard, sizeof heard);
    EXPECT_GT(n, 256);
    EXPECT_LE(n, 256 * SIMU_SLOWEST_RATIO);
    EXPECT_EQ(simu_hear(&slow, &fast, all.data(), 0, heard, sizeof heard), 0);
    EXPECT_EQ(simu_hear(&fast, &fast, all.data(), 256, heard, sizeof heard), 256);
    EXPECT_EQ(Bytes(heard, heard + 256), all) << "alike: every byte value as it was sent";
}

}  // namespace
