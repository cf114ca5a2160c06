// The device model on its own clock: every reply at the positions the views read, flows
// and totals exactly as time is stepped, and the commands that change the device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "sim/sim_model.h"
#include "tests/sim/sim_requests.h"

namespace {

// One piece of expected text and where it starts. Positions count from the ':' at 0 in a reply
// without a sequence character; the layout test adds one when there is such a character.
struct Field {
    int position;  // without a sequence character
    std::string text;
};

// Formats hundredths as the ten characters of a volume, total or amount field: 123456 becomes "
// 1234.56". Seven digits before the point are the most that fit, so 9999999.99 is the largest
// value that keeps the width.
std::string fixed(int64_t centi)
{
    char text[24];
    snprintf(text, sizeof text, "%7lld.%02lld", (long long)(centi / 100), (long long)(centi % 100));
    return text;
}

// Prices and flow rates are padded with zeros, so 35 becomes "0035"; a number above 9999 would
// widen the field.
std::string four(int v)
{
    char text[8];
    snprintf(text, sizeof text, "%04d", v);
    return text;
}

// Indexed directly by a pump's state, so the order of the letters must follow the numeric values
// of the SIMM_ states.
const char stateLetter[] = "IHAF";

// Everything a view reads from the reply, computed from the model's state.
std::vector<Field> view_fields(char letter, int a, int pump)
{
    const SimmPump *p = simm_pump(a, pump);
    std::vector<Field> f;
    switch (letter) {
    case 'V':
        f.push_back({6, std::string(1, stateLetter[p->state])});
        for (int h = 0; h < 8; h++) {
            // A hose takes 12 characters: its state, ten of volume and one not compared here. Hose
            // index 2 has its state at 31 and its volume at 32 to 41. Only the pump's current hose
            // shows the pump's state; the others must read idle.
            f.push_back({7 + 12 * h, std::string(1, h == p->hose ? stateLetter[p->state] : 'I')});
            f.push_back({8 + 12 * h, fixed(simm_hose_volume(a, pump, h))});
        }
        break;
    case 'T':
        f.push_back({4, "0"});
        for (int h = 0; h < 8; h++) f.push_back({6 + 11 * h, fixed(p->hoses[h].total)});
        break;
    case 'S':
        f.push_back({3, "0"});
        for (int k = 0; k < 8; k++) {
            const SimmSale &s = p->sales[k];
            f.push_back({6 + 34 * k, fixed(s.volume)});
            // The amount stands in one of two columns, at 17 for a sale that is not cash and at 28
            // for a cash sale, and the other column must show 0.00. Sales are 34 characters apart,
            // so sale 1 has its volume at 40.
            f.push_back({17 + 34 * k, fixed(s.cash ? 0 : s.amount)});
            f.push_back({28 + 34 * k, fixed(s.cash ? s.amount : 0)});
        }
        break;
    case 'Z':
        // A Z reply covers all 16 pumps of the address at once, so the pump argument plays no
        // part.
        for (int i = 0; i < 16; i++) f.push_back({6 + i, std::string(1, (char)simm_pump(a, i)->priceStatus)});
        break;
    case 'P':
        for (int h = 0; h < 8; h++) {
            // The two prices touch: hose 0 has cash at 5 to 8 and credit at 9 to 12, and hose 1
            // starts at 14.
            f.push_back({5 + 9 * h, four(p->hoses[h].priceCash)});
            f.push_back({9 + 9 * h, four(p->hoses[h].priceCredit)});
        }
        break;
    case 'M':
        for (int h = 0; h < 8; h++) f.push_back({16 + 22 * h, fixed(simm_meter_volume(a, pump, h))});
        break;
    case 'F':
        // Only the current hose of a flowing pump shows its rate; the rest must read "0000" even
        // though the model holds a rate for them too.
        for (int h = 0; h < 8; h++)
            f.push_back({5 + 5 * h, four(p->state == SIMM_FLOWING && p->hose == h ? p->hoses[h].rate : 0)});
        break;
    case 'Y':
        for (int i = 0; i < 16; i++) {
            const SimmPump *q = simm_pump(a, i);
            f.push_back({4 + 2 * i, std::string(1, stateLetter[q->state])});
            // Hoses count from 0 in the model and from 1 in this reply.
            f.push_back({5 + 2 * i, std::string(1, (char)('1' + q->hose))});
        }
        break;
    // L, R and O land here and give an empty list, so for them the layout test checks only the
    // length, the framing and the unread position.
    default: break;
    }
    return f;
}

// Takes a whole frame through the decoder and the model, bypassing the byte parser. An empty
// result means no reply, either because the frame did not decode or because simm_answer wrote
// nothing. The decoder remembers the previous request, so the order of calls can matter to a later
// O frame.
Bytes answer(const Bytes &frame, SimmNote *note = nullptr)
{
    SimRequest q;
    SimmNote local;
    uint8_t reply[SIMM_REPLY_SIZE];
    if (note) *note = SimmNote{};  // a frame that does not decode leaves no note
    if (!simp_decode(frame.data(), (int32_t)frame.size(), &q)) return {};
    int32_t n = simm_answer(&q, reply, sizeof reply, note ? note : &local);
    return Bytes(reply, reply + (n > 0 ? n : 0));
}

// Gives a marker text instead of reading past the end, so a reply that is too short fails the
// comparison and shows why.
std::string at(const Bytes &reply, int position, size_t length)
{
    if (position < 0 || (size_t)position + length > reply.size()) return "<outside>";
    return std::string(reply.begin() + position, reply.begin() + position + (long)length);
}

struct LayoutCase {
    char letter;
    int length;          // without a sequence character
    const char *unread;  // a position no view reads and what the device puts there, as "pos:char"
};

// Lengths include the EOT and the check byte. In V the last hose starts at 7 + 12 x 7 = 91 and
// runs to 102; EOT at 103 and the check byte at 104 make 105.
const LayoutCase layouts[] = {
    {'V', 105, "3:V"}, {'T', 96, "3:T"}, {'S', 280, "38: "}, {'Z', 24, "4:1"}, {'P', 79, "3:P"}, {'M', 183, "3:M"},
    {'F', 47, "3:F"},  {'Y', 38, "3:Y"}, {'L', 7, "4:0"},    {'R', 7, "4:0"},  {'O', 7, "3:O"},
};

// Model and decoder keep their state between calls, and the L, R and O cases change the model, so
// each parameter pair starts again from the same seed and time.
class ReplyLayout : public ::testing::TestWithParam<std::tuple<LayoutCase, int>> {
protected:
    void SetUp() override
    {
        simm_init(7);
        simm_set_frozen(0);
        simp_reset();
        simm_advance_to(123456);  // somewhere in the middle of sales
    }
};

TEST_P(ReplyLayout, FieldsStandWhereTheViewsReadThem)
{
    const LayoutCase &c = std::get<0>(GetParam());
    int sequence = std::get<1>(GetParam());
    // A sequence character goes in right after the ':', so it moves all later positions, and the
    // length, by one.
    int s = sequence >= 0 ? 1 : 0;
    for (int a : {3, 13}) {
        for (int pump : {0, 5, 15}) {
            SCOPED_TRACE(testing::Message() << c.letter << " address " << a << " pump " << pump);
            std::vector<Field> expected = view_fields(c.letter, a, pump);
            Bytes reply = answer(request(a, c.letter, payload_for(c.letter, pump), sequence));
            ASSERT_EQ((int)reply.size(), c.length + s);
            EXPECT_EQ(reply[0], ':');
            if (s) {
                EXPECT_EQ(reply[1], sequence);
            }
            EXPECT_EQ(at(reply, 1 + s, 2), two(a));
            // One EOT, second to last; nothing in the fields that would end the reply early.
            for (size_t i = 0; i + 2 < reply.size(); i++) {
                EXPECT_NE(reply[i], 0x04) << "at " << i;
                EXPECT_NE(reply[i], 0x00) << "at " << i;
                EXPECT_LT(reply[i], 0x80) << "at " << i;
            }
            EXPECT_EQ(reply[reply.size() - 2], 0x04);
            // The check byte is computed over everything before it, the EOT included.
            Bytes body(reply.begin(), reply.end() - 1);
            EXPECT_EQ(reply.back(), check_of(body));
            for (const Field &f : expected)
                EXPECT_EQ(at(reply, f.position + s, f.text.size()), f.text) << "position " << f.position;
            // strtol stops at the ':' and the character after it is the expected one: "38: " asks
            // for a space at 38, just behind the cash amount of sale 0.
            int unreadPosition = (int)strtol(c.unread, nullptr, 10);
            EXPECT_EQ(reply[unreadPosition + s], (uint8_t)strchr(c.unread, ':')[1]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllCommands, ReplyLayout,
                         ::testing::Combine(::testing::ValuesIn(layouts), ::testing::Values(-1, 0x20, 0x3A, 0x7F)),
                         [](const testing::TestParamInfo<std::tuple<LayoutCase, int>> &info) {
                             // Test names may hold only letters, digits and underscores, so -1 is
                             // spelled "plain"; 0x20 gives a name such as V_seq32.
                             int seq = std::get<1>(info.param);
                             return std::string(1, std::get<0>(info.param).letter) +
                                    (seq < 0 ? "_plain" : "_seq" + std::to_string(seq));
                         });

TEST(SimModel, WorkedExampleFramesAreAnswered)
{
    simm_init(1);
    simp_reset();
    Bytes v = request(3, 'V', eight_groups(0));
    ASSERT_EQ(v.size(), 38u);
    // The check byte brings the sum of the frame to a multiple of 256. For the Z request ':', '0',
    // '3', 'Z' and EOT add up to 0xFB, which leaves 0x05. Adding the sequence character 0x20 to
    // the V request lowers its check byte from 0x6D to 0x4D.
    EXPECT_EQ(v.back(), 0x6D);
    EXPECT_EQ(request(3, 'V', eight_groups(0), 0x20).back(), 0x4D);
    EXPECT_EQ(request(3, 'Z', "").back(), 0x05);
    EXPECT_EQ(answer(v).size(), 105u);
    EXPECT_EQ(answer(request(3, 'Z', "")).size(), 24u);
}

TEST(SimModel, RepliesDependOnlyOnTheSeed)
{
    simm_init(1);
    Bytes first = answer(request(4, 'S', "07"));
    simm_init(2);
    Bytes other = answer(request(4, 'S', "07"));
    // Going back to the first seed after another one shows that simm_init leaves nothing over from
    // the earlier run.
    simm_init(1);
    EXPECT_EQ(answer(request(4, 'S', "07")), first);
    EXPECT_NE(other, first);
}

// A flowing hose at time 0, for the flow tests.
bool find_flowing(int *a, int *pump)
{
    // Leaves the first match in *a and *pump. Call it right after simm_init, and do not use the
    // two indexes when it returns false, since they are then past the end. The limit of 30000 ms
    // keeps the hose flowing through the last time step of the growth test.
    for (*a = 0; *a < SIMM_ADDRESSES; (*a)++)
        for (*pump = 0; *pump < SIMM_PUMPS; (*pump)++)
            if (simm_pump(*a, *pump)->state == SIMM_FLOWING && simm_pump(*a, *pump)->until > 30000) return true;
    return false;
}

TEST(SimModel, VolumeGrowsExactlyWithTheClockWhileTheHoseFlows)
{
    simm_init(1);
    int a, pump;
    ASSERT_TRUE(find_flowing(&a, &pump));
    // The pointer shows the live model, so p->state follows the clock. Values needed for
    // comparison later must be copied before time moves on.
    const SimmPump *p = simm_pump(a, pump);
    int hose = p->hose;
    int64_t rate = p->hoses[hose].rate;
    int64_t start = p->flowStart;
    for (int64_t t : {0, 1, 599, 600, 6000, 17017, 30000}) {
        simm_advance_to(t);
        ASSERT_EQ(p->state, SIMM_FLOWING);
        // A rate of 1 is 10 cl in 60000 ms, or 1 cl in 6000 ms, and the division drops the rest.
        // With rate 350, 17017 ms of flow give 5955950 / 6000 = 992 cl, shown as 9.92.
        int64_t volume = rate * (t - start) / 6000;
        EXPECT_EQ(simm_hose_volume(a, pump, hose), volume) << "at " << t;
        Bytes reply = answer(request(a, 'V', eight_groups(pump)));
        EXPECT_EQ(at(reply, 8 + 12 * hose, 10), fixed(volume)) << "at " << t;
        EXPECT_EQ(reply[7 + 12 * hose], 'F');
        Bytes rates = answer(request(a, 'F', " " + two(pump)));
        EXPECT_EQ(at(rates, 5 + 5 * hose, 4), four((int)rate));
    }
    // A minute of flow at rate r (0.1 l/min) is r x 10 cl.
    int64_t before = simm_hose_volume(a, pump, hose);
    int64_t meterBefore = simm_meter_volume(a, pump, hose);
    int64_t t0 = simm_clock();
    // The chosen hose is only known to flow past 30 s, so this part runs only if more than a
    // minute is left. A full minute adds a whole number of centilitres, so the dropped fractions
    // cancel and the difference is exact.
    if (p->until - t0 > 60000) {
        simm_advance_to(t0 + 60000);
        EXPECT_EQ(simm_hose_volume(a, pump, hose) - before, rate * 10);
        EXPECT_EQ(simm_meter_volume(a, pump, hose) - meterBefore, rate * 10);
    }
}

TEST(SimModel, FinishedSaleGoesToStoredTotalAndSaleLines)
{
    simm_init(1);
    int a, pump;
    ASSERT_TRUE(find_flowing(&a, &pump));
    const SimmPump *p = simm_pump(a, pump);
    int hose = p->hose;
    // End, stored total and volume are taken while the sale still runs; after the step to its end
    // p shows the finished state.
    int64_t end = p->until;
    int64_t total = p->hoses[hose].total;
    int64_t volume = p->hoses[hose].rate * (end - p->flowStart) / 6000;
    // The end time itself already counts as finished: the pump is idle, and the volume is both in
    // the stored total and in the newest sale, index 0. The hose goes on showing it.
    simm_advance_to(end);
    EXPECT_EQ(p->state, SIMM_IDLE);
    EXPECT_EQ(p->hoses[hose].total, total + volume);
    EXPECT_EQ(p->sales[0].volume, volume);
    EXPECT_EQ(p->sales[0].hose, hose);
    EXPECT_EQ(simm_hose_volume(a, pump, hose), volume);
    Bytes sale = answer(request(a, 'S', two(pump)));
    EXPECT_EQ(at(sale, 6, 10), fixed(volume));
}

TEST(SimModel, StateDoesNotDependOnHowTheClockIsStepped)
{
    simm_init(9);
    simm_advance_to(600000);
    std::vector<Bytes> once;
    once.reserve(16);
    for (int pump = 0; pump < 16; pump++) once.push_back(answer(request(11, 'V', eight_groups(pump))));
    simm_init(9);
    for (int64_t t = 0; t <= 600000; t += 977) simm_advance_to(t);
    // Steps of 977 ms stop at 599878, so this last call is needed to bring both runs to the same
    // time.
    simm_advance_to(600000);
    for (int pump = 0; pump < 16; pump++) EXPECT_EQ(answer(request(11, 'V', eight_groups(pump))), once[pump]);
}

TEST(SimModel, FrozenDeviceDoesNotMove)
{
    simm_init(1);
    int a, pump;
    ASSERT_TRUE(find_flowing(&a, &pump));
    Bytes before = answer(request(a, 'V', eight_groups(pump)));
    Bytes status = answer(request(a, 'Y', " 00"));
    simm_set_frozen(1);
    simm_advance_to(3600000);
    EXPECT_EQ(answer(request(a, 'V', eight_groups(pump))), before);
    EXPECT_EQ(answer(request(a, 'Y', " 00")), status);
    simm_set_frozen(0);
    // 10000 lies before the time asked for while frozen, yet the volume must move: a frozen model
    // ignores the call and does not catch up later. The hose flows past 30 s, so it is still
    // delivering here.
    simm_advance_to(10000);
    EXPECT_NE(answer(request(a, 'V', eight_groups(pump))), before);
}

TEST(SimModel, ResetTotalsZeroesStoredTotalsOfThatAddressOnly)
{
    simm_init(1);
    simm_set_frozen(1);
    // Taken before the reset, as are the totals of address 4, to compare with afterwards.
    Bytes meters = answer(request(3, 'M', " 02"));
    Bytes other = answer(request(4, 'T', eight_groups(2)));
    SimmNote note;
    Bytes r = answer(request(3, 'R', ""), &note);
    EXPECT_EQ(note.kind, SIMM_NOTE_RESET);
    EXPECT_EQ(at(r, 3, 2), "R0");
    for (int pump = 0; pump < 16; pump++) {
        Bytes t = answer(request(3, 'T', eight_groups(pump)));
        for (int h = 0; h < 8; h++) EXPECT_EQ(at(t, 6 + 11 * h, 10), "      0.00");
    }
    EXPECT_EQ(answer(request(3, 'M', " 02")), meters) << "meter totals are the pump's own and stay";
    EXPECT_EQ(answer(request(4, 'T', eight_groups(2))), other);
}

TEST(SimModel, LoadTotalSetsOneHoseTotal)
{
    simm_init(1);
    SimmNote note;
    // The payload is pump "01", hose index "1" and ten digits of hundredths, "0123456789", or
    // 1234567.89. The note counts hoses from 1 and so says hose=2, while the T reply has the value
    // in the second group, at 6 + 11.
    Bytes r = answer(request(5, 'L', "0110123456789"), &note);
    EXPECT_EQ(at(r, 3, 2), "L0");
    EXPECT_EQ(note.kind, SIMM_NOTE_LOAD);
    EXPECT_STREQ(note.text, "load-total pump=01 hose=2 total=1234567.89");
    Bytes t = answer(request(5, 'T', eight_groups(1)));
    EXPECT_EQ(at(t, 6 + 11, 10), "1234567.89");
}

TEST(SimModel, DispenserTypeIsRemembered)
{
    simm_init(1);
    EXPECT_STREQ(simm_dispenser_type(0), "");
    SimmNote note;
    Bytes r = answer(request(0, 'O', "Tokheim422"), &note);
    EXPECT_EQ(at(r, 3, 2), "O0");
    EXPECT_EQ(note.kind, SIMM_NOTE_TYPE);
    EXPECT_STREQ(note.text, "type=Tokheim422");
    EXPECT_STREQ(simm_dispenser_type(0), "Tokheim422");
    // The sequence character 0x25 must not become part of the stored name, and the new name
    // replaces the old one.
    answer(request(0, 'O', "WayneCL", 0x25));
    EXPECT_STREQ(simm_dispenser_type(0), "WayneCL");
}

TEST(SimModel, RequestsTheDeviceDoesNotServe)
{
    simm_init(1);
    struct Case {
        Bytes frame;
        size_t length;  // 0: no reply
        int note;
    } cases[] = {
        {request(20, 'Z', ""), 0, SIMM_NOTE_NO_DEVICE},
        {request(99, 'V', eight_groups(0)), 0, SIMM_NOTE_NO_DEVICE},
        {request(3, 'V', eight_groups(16)), 7, SIMM_NOTE_REFUSED},
        {request(3, 'S', "1"), 7, SIMM_NOTE_REFUSED},
        {request(3, 'Q', ""), 7, SIMM_NOTE_REFUSED},
        {request(3, 'L',
                 "16"
                 "00000000000"),
         7, SIMM_NOTE_REFUSED},
    };
    for (const Case &c : cases) {
        SimmNote note;
        // An address without a device stays silent, while a request that a present device cannot
        // serve gets seven bytes: ':', two address digits, '?', the command letter, EOT and the
        // check byte.
        Bytes r = answer(c.frame, &note);
        EXPECT_EQ(r.size(), c.length);
        EXPECT_EQ(note.kind, c.note);
        if (c.length) {
            EXPECT_EQ(at(r, 3, 2), std::string("?") + (char)c.frame[3]);
        }
    }
}

// A device with 6 pumps an address (--pumps 6): every request about pump index 6 or above
// is refused, those below are answered as by a full device; the replies that cover all 16
// pump indexes say that the missing ones have no prices (Z: "0") and no state (Y: "90").
TEST(SimModel, ADeviceWithFewerPumpsRefusesTheOthers)
{
    simm_init(1);
    const Bytes fullZ = answer(request(3, 'Z', ""));
    const Bytes fullV5 = answer(request(3, 'V', eight_groups(5)));
    // Set after the full replies were taken, and without a new simm_init, so the same state can be
    // compared with fewer pumps.
    simm_set_pumps(6);
    EXPECT_EQ(simm_pumps(), 6);
    struct Case {
        Bytes frame;
        bool refused;
    } cases[] = {
        {request(3, 'V', eight_groups(5)), false},
        {request(3, 'V', eight_groups(6)), true},
        {request(3, 'T', eight_groups(15)), true},
        {request(3, 'S', "05"), false},
        {request(3, 'S', "06"), true},
        {request(3, 'P', "09"), true},
        {request(13, 'M', " 07"), true},
        {request(3, 'F', " 00"), false},
        {request(3, 'Y', " 06"), true},
        {request(3, 'Y', " 05"), false},
        {request(3, 'L', "0610123456789"), true},
        {request(3, 'L', "0510123456789"), false},
    };
    for (const Case &c : cases) {
        SimmNote note;
        Bytes r = answer(c.frame, &note);
        // Names the case by command letter and payload, leaving out the EOT and the check byte,
        // which may not print.
        SCOPED_TRACE(std::string(c.frame.begin() + 3, c.frame.end() - 2));
        EXPECT_EQ(r.size() == 7 && r[3] == '?', c.refused);
        EXPECT_EQ(note.kind == SIMM_NOTE_REFUSED, c.refused);
    }
    // The accepted load above changed a stored total of this pump, which the V reply does not
    // show.
    EXPECT_EQ(answer(request(3, 'V', eight_groups(5))), fullV5);
    Bytes z = answer(request(3, 'Z', ""));
    ASSERT_EQ(z.size(), fullZ.size());
    EXPECT_EQ(at(z, 6, 6), at(fullZ, 6, 6));
    // Pump indexes 6 to 15 are the ten characters from 6 + 6 = 12.
    EXPECT_EQ(at(z, 12, 10), std::string(10, '0'));
    Bytes y = answer(request(3, 'Y', " 00"));
    ASSERT_EQ(y.size(), 38u);
    EXPECT_EQ(at(y, 4 + 2 * 6, 20), "90909090909090909090");
    // Zero is raised to one pump, and a new simm_init brings back all 16.
    simm_set_pumps(0);
    EXPECT_EQ(simm_pumps(), 1);
    simm_init(1);
    EXPECT_EQ(simm_pumps(), 16);
}

TEST(SimModel, WrongCheckByteIsIgnored)
{
    simm_init(1);
    Bytes frame = request(3, 'R', "");
    Bytes before = answer(request(3, 'T', eight_groups(0)));
    frame.back() ^= 0x01;
    SimRequest q;
    // A wrong check byte does not make decoding fail; it only clears checkOk, and it is
    // simm_answer that then keeps silent and leaves the totals alone.
    ASSERT_TRUE(simp_decode(frame.data(), (int32_t)frame.size(), &q));
    EXPECT_EQ(q.checkOk, 0);
    EXPECT_EQ(answer(frame).size(), 0u);
    EXPECT_EQ(answer(request(3, 'T', eight_groups(0))), before) << "an ignored reset resets nothing";
}

}  // namespace
