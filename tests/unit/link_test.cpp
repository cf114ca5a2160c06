// The gate, the serial port table and the keystroke buffer: state tables, failure rows,
// message texts, ring wraps, and the two decisions (gate found held, full receive ring).
#include "core_fixture.h"

#include <climits>
#include <functional>

namespace {

// Builds one caption and text pair in the shape that fake_messages() records, so expected message
// lists can be compared whole. The caption is the same "Error" that ErrorCaptionText checks at the
// end.
std::pair<std::string, std::string> message(const char *text)
{
    return {"Error", text};
}

// ---- Gate ----------------------------------------------------------------------------

TEST_F(CoreTest, GateBeforeInitDoesNothing)
{
    // Before irqc_init an enter still reports success, so callers go ahead, but it takes nothing:
    // held stays 0 and no semaphore is created.
    EXPECT_EQ(irqc_enter(), 1);
    EXPECT_EQ(gate.held, 0);
    irqc_leave();
    EXPECT_EQ(fake_semaphores_made(), 0);
}

TEST_F(CoreTest, GatePairsTakeAndReleaseTheSemaphore)
{
    irqc_init();
    EXPECT_EQ(gate.ready, 1);
    irqc_leave();  // no matching enter: the count stays 1
    EXPECT_EQ(fake_semaphore().releases, 0);
    // Two rounds, because the second enter would be refused if the first leave had not cleared the
    // flag and given the semaphore back.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(irqc_enter(), 1);
        EXPECT_EQ(gate.held, 1);
        EXPECT_TRUE(fake_semaphore().taken);
        irqc_leave();
        EXPECT_EQ(gate.held, 0);
        EXPECT_FALSE(fake_semaphore().taken);
    }
    EXPECT_EQ(fake_semaphore().takes, 2);
    EXPECT_TRUE(fake_messages().empty());
}

TEST_F(CoreTest, GateKeepsTryingWhileTheSemaphoreIsBusy)
{
    irqc_init();
    // A busy semaphore is a different case from a gate whose held flag is already set: here the
    // enter tries again until it gets the semaphore, while GateFoundHeldRefusesWithoutWaiting
    // expects an immediate 0.
    fake_semaphore_busy_tries(50);
    EXPECT_EQ(irqc_enter(), 1);
    EXPECT_TRUE(fake_semaphore().taken);
    irqc_leave();
}

TEST_F(CoreTest, GateWithoutASemaphoreWorksOnItsFlag)
{
    // Failing to create the semaphore costs one message box and no more: the gate still becomes
    // ready, and held alone then tracks enter and leave.
    fake_fail_semaphore_create(true);
    irqc_init();
    EXPECT_EQ(fake_messages(), (std::vector<std::pair<std::string, std::string>>{message("Handle Error")}));
    EXPECT_EQ(gate.ready, 1);
    EXPECT_EQ(irqc_enter(), 1);
    EXPECT_EQ(gate.held, 1);
    irqc_leave();
    EXPECT_EQ(gate.held, 0);
    // Still the single message from irqc_init, so entering and leaving without a semaphore report
    // nothing further.
    EXPECT_EQ(fake_messages().size(), 1u);
}

TEST_F(CoreTest, GateAfterCloseWorksOnItsFlag)
{
    irqc_init();
    irqc_close();
    EXPECT_TRUE(fake_semaphore().closed);
    // Closing the gate does not make enter fail. It falls back to the flag, as it does when no
    // semaphore could be created.
    EXPECT_EQ(irqc_enter(), 1);
    EXPECT_EQ(gate.held, 1);
    irqc_leave();
    EXPECT_EQ(gate.held, 0);
}

// Decision: a gate found held is never waited on; the caller is told and does nothing.
TEST_F(CoreTest, GateFoundHeldRefusesWithoutWaiting)
{
    irqc_init();
    ASSERT_EQ(irqc_enter(), 1);
    // The count already includes the first enter. If it is unchanged after the second, the refusal
    // came from the flag before the semaphore was tried.
    int takes = fake_semaphore().takes;
    EXPECT_EQ(irqc_enter(), 0);
    EXPECT_EQ(fake_semaphore().takes, takes);
    EXPECT_EQ(gate.held, 1);
    // One leave undoes the one enter that succeeded. A caller that got 0 must not call leave, or
    // it would open the gate under its holder.
    irqc_leave();
    EXPECT_EQ(gate.held, 0);
}

// ---- Serial port table ---------------------------------------------------------------

class PortTest : public CoreTest {
protected:
    // Also called by hand inside the table-driven tests, so that each row starts from a freshly
    // started state.
    void SetUp() override
    {
        CoreTest::SetUp();
        start_up();
    }
    // Opens with fixed, ordinary settings for tests that don't care about the line: 9600 baud, 8
    // data bits, parity 0, 1 stop bit.
    int open(int32_t portId)
    {
        return com_open(portId, 9600, 8, 0, 1);
    }
    // Returns the live record, so a test can plant ring contents and indexes directly. Port id
    // 1001 is slot 0 and 1003 is slot 2. There is no range check, so pass only ids that have a
    // slot.
    PortRecord &record(int32_t portId)
    {
        return portRecords[portId - 1001];
    }
};

TEST_F(PortTest, PortIdOfComNumbers)
{
    // Only 1 to 9 are mapped, by adding 1000. The number 10 gives 255 like the other misfits,
    // although port id 1010 itself can be opened, as Com10OpensThroughItsPortId shows.
    const int32_t numbers[] = {1, 5, 9, 0, 10, -1, INT_MIN, INT_MAX};
    const int32_t ids[] = {1001, 1005, 1009, 255, 255, 255, 255, 255};
    for (int i = 0; i < 8; i++) EXPECT_EQ(com_port_id(numbers[i]), ids[i]) << numbers[i];
}

TEST_F(PortTest, ABadPortIdDoesNothing)
{
    // 1000 and 1011 sit just outside the accepted ids 1001 to 1010, and 255 is what com_port_id
    // returns for a number it can't map.
    for (int32_t portId : {0, 255, 1000, 1011, -1001}) {
        EXPECT_EQ(open(portId), 0);
        EXPECT_EQ(gate.held, 0);
        EXPECT_FALSE(fake_semaphore().taken);
        com_write(portId, 'x');
        // A marker value: a refused read must return 0 and also leave the caller's byte as it was.
        uint8_t out = 'u';
        EXPECT_EQ(com_read(portId, &out), 0);
        EXPECT_EQ(out, 'u');
        EXPECT_EQ(com_set_rts(portId, 1), 0);
        EXPECT_EQ(com_close(portId), 0);
        EXPECT_EQ(com_claim(portId), 1);
        com_release(portId);
    }
    EXPECT_TRUE(fake_messages().empty());
    EXPECT_TRUE(fake_calls().empty());
}

TEST_F(PortTest, Com10OpensThroughItsPortId)
{
    EXPECT_EQ(open(1010), 1);
    EXPECT_TRUE(fake_port("COM10").open);
}

TEST_F(PortTest, OpenConfiguresAndRaisesDtrThenRts)
{
    // Drops whatever start-up logged, so the list below holds the calls of this one open.
    fake_clear_calls();
    // 0x107 reaches the port as 7, so the bits above the low byte are dropped from the data bits.
    EXPECT_EQ(com_open(1003, 4800, 0x107, 2, 2), 1);
    // The order matters: DTR and RTS are raised only once the settings and time-outs have been
    // accepted, which is why a failed open leaves DTR untouched in OpenFailureRows.
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"open COM3", "configure COM3 4800 7 2 2", "timeouts COM3",
                                                      "dtr COM3", "rts_raise COM3"}));
    EXPECT_EQ(gate.held, 0);
    EXPECT_FALSE(fake_semaphore().taken);
}

struct LineCase {
    int32_t parity, stopBits;
    int32_t lineParity, lineStopBits;
};

// Decision: stopBits holds the number of stop bits; only 2 gives two, anything else one.
TEST_F(PortTest, ParityAndStopBitsMapping)
{
    // Parity 3 and -1 both fall back to 0, and stop bits 0 and 3 both fall back to 1.
    const LineCase cases[] = {{0, 1, 0, 1}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 0, 0, 1}, {-1, 3, 0, 1}};
    for (const LineCase &c : cases) {
        com_open(1001, 9600, 8, c.parity, c.stopBits);
        // The port is never closed between rows, so each further open reconfigures it in place and
        // the newest entry belongs to this row.
        const FakePort::Configure &applied = fake_port("COM1").configures.back();
        EXPECT_EQ(applied.parity, c.lineParity) << c.parity;
        EXPECT_EQ(applied.stopBits, c.lineStopBits) << c.stopBits;
    }
}

struct FailureCase {
    const char *what;
    void (*arrange)(FakePort &port);
    const char *text;
    int32_t failure;  // comOpenFailure while the box is up
    // True where the failure comes after the port was opened: a refused configure or time-out
    // leaves the handle open, and later calls use it.
    bool staysOpen;
};

TEST_F(PortTest, OpenFailureRows)
{
    const FailureCase cases[] = {
        {"absent", [](FakePort &port) { port.absent = true; }, "Unable to open the port", COM_OPEN_FAILED_OPEN, false},
        {"held by another", [](FakePort &port) { port.failOpen = true; }, "Unable to open the port",
         COM_OPEN_FAILED_OPEN, false},
        {"configure", [](FakePort &port) { port.failConfigure = true; }, "Unable to configure the serial port",
         COM_OPEN_FAILED_CONFIGURE, true},
        {"time-outs", [](FakePort &port) { port.failTimeouts = true; }, "Unable to set the time-out parameters",
         COM_OPEN_FAILED_TIMEOUTS, true},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share COM2 and expect exactly one message and at most one open, so state from
        // the row before must be gone.
        SetUp();
        c.arrange(fake_port("COM2"));
        // Neither -1 is an outcome the code would report as held, so a hook that never ran shows
        // up as a failure.
        int heldDuringBox = -1;
        int32_t failureDuringBox = -1;
        // The gate and comOpenFailure can only be seen in this state from inside the box, since
        // both are cleared by the time the open returns.
        fake_set_message_box_hook([&](const char *, const char *) {
            heldDuringBox = gate.held;
            failureDuringBox = comOpenFailure;
        });
        EXPECT_EQ(open(1002), 0);
        EXPECT_EQ(fake_messages(), (std::vector<std::pair<std::string, std::string>>{message(c.text)}));
        EXPECT_EQ(heldDuringBox, 1);
        EXPECT_EQ(failureDuringBox, c.failure);
        EXPECT_EQ(comOpenFailure, COM_OPEN_NO_FAILURE);  // only while the box is up
        EXPECT_EQ(gate.held, 0);
        EXPECT_FALSE(fake_semaphore().taken);
        EXPECT_EQ(portStates[1].isOpen, c.staysOpen ? 1 : 0);
        EXPECT_TRUE(fake_port("COM2").dtr.empty());
        EXPECT_EQ(fake_port("COM2").opens, c.staysOpen ? 1 : 0);  // a port opened just now: no second try
        EXPECT_EQ(fake_port("COM2").closes, 0);

        // A port that stays open is used as it is.
        com_write(1002, 'w');
        fake_queue("COM2", "r");
        uint8_t out = 0;
        EXPECT_EQ(com_read(1002, &out), c.staysOpen ? 1 : 0);
        EXPECT_EQ(fake_port("COM2").written.size(), c.staysOpen ? 1u : 0u);
    }
}

// Decision: START SERIAL PORT on a dead line. A port that is open and refuses its settings
// is closed and opened afresh once; a healthy one is reconfigured in place.
TEST_F(PortTest, ReopeningAPortWhoseLineIsDead)
{
    struct Case {
        const char *what;
        void (*arrange)(FakePort &port);
        int result;
        const char *message;  // nullptr: none
        // Totals for the row, counting the successful open made before the fault is arranged. So
        // opens of 2 means one fresh handle was taken.
        int opens, closes, isOpen;
    };
    // Traced for the last row: the open handle refuses, is closed, and a second open succeeds but
    // refuses too. That gives 2 opens, 1 close, and a port left open. There is no third try.
    const Case cases[] = {
        {"healthy", [](FakePort &) {}, 1, nullptr, 1, 0, 1},
        {"hung up, device there", [](FakePort &port) { port.hungUp = true; }, 1, nullptr, 2, 1, 1},
        {"hung up, device gone",
         [](FakePort &port) {
             port.hungUp = true;
             port.absent = true;
         },
         0, "Unable to open the port", 1, 1, 0},
        {"refuses the settings on a fresh handle too",
         [](FakePort &port) {
             port.hungUp = true;
             port.failConfigure = true;
         },
         0, "Unable to configure the serial port", 2, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(open(1002), 1);
        record(1002).rxByteCount = 3;  // undelivered bytes from before
        c.arrange(fake_port("COM2"));
        fake_clear_calls();
        EXPECT_EQ(com_open(1002, 4800, 8, 0, 1), c.result);
        FakePort &port = fake_port("COM2");
        EXPECT_EQ(port.opens, c.opens);
        EXPECT_EQ(port.closes, c.closes);
        EXPECT_EQ(portStates[1].isOpen, c.isOpen);
        EXPECT_EQ(gate.held, 0);
        if (c.message == nullptr)
            EXPECT_TRUE(fake_messages().empty());
        else
            EXPECT_EQ(fake_messages(), (std::vector<std::pair<std::string, std::string>>{message(c.message)}));
        if (c.result == 1) {
            EXPECT_EQ(port.configures.back().baudRate, 4800);
            EXPECT_EQ(port.dtr.size(), 2u);  // raised again after the reopen too
        }
        // A fresh handle starts with an empty ring; one reconfigured in place keeps it.
        if (c.opens == 2) {
            EXPECT_EQ(record(1002).rxByteCount, 0);
        }
        // The row whose device is gone has one open and one close, so neither ring check applies
        // to it.
        if (c.closes == 0) {
            EXPECT_EQ(record(1002).rxByteCount, 3);
        }
    }
}

TEST_F(PortTest, DiscardEmptiesDriverAndRingAndCounts)
{
    EXPECT_EQ(com_discard_input(1001), 0);  // not open: nothing, no call
    EXPECT_EQ(com_discard_input(255), 0);
    EXPECT_TRUE(fake_calls().empty());
    open(1001);
    fake_queue("COM1", "abcd");
    uint8_t out = 0;
    ASSERT_EQ(com_read(1001, &out), 1);
    // The read moved one byte from the driver through slot 0, leaving "bcd" queued there. With z
    // put in slot 1, the discard must count 3 + 1 = 4.
    record(1001).rxRing[record(1001).rxWriteIndex++] = 'z';  // one byte undelivered in the ring
    record(1001).rxByteCount = 1;
    EXPECT_EQ(com_discard_input(1001), 4);
    EXPECT_EQ(record(1001).rxByteCount, 0);
    // Empty means equal indexes with a zero count, so the test does not ask for the indexes to
    // return to 0.
    EXPECT_EQ(record(1001).rxReadIndex, record(1001).rxWriteIndex);
    EXPECT_EQ(com_read(1001, &out), 0);
    fake_queue("COM1", "ef");
    EXPECT_EQ(com_discard_input(1001), 2);
    EXPECT_EQ(record(1001).rxDiscarded, 6);  // a running count
    EXPECT_EQ(gate.held, 0);

    // Re-entered from a message box with the gate held: nothing is thrown away.
    fake_queue("COM1", "gh");
    // Holding the gate here makes the enter inside the discard fail. It then returns 0, and both
    // bytes stay in the driver for later.
    ASSERT_EQ(irqc_enter(), 1);
    EXPECT_EQ(com_discard_input(1001), 0);
    irqc_leave();
    EXPECT_EQ(fake_port("COM1").incoming.size(), 2u);
}

TEST_F(PortTest, TimeOutFailureKeepsTheNewLineSettings)
{
    fake_port("COM1").failTimeouts = true;
    com_open(1001, 1200, 7, 1, 2);
    // Time-outs are set after the line settings, so the failure comes too late to undo them. One
    // entry also shows that a port opened just now is not retried.
    ASSERT_EQ(fake_port("COM1").configures.size(), 1u);
    EXPECT_EQ(fake_port("COM1").configures[0].baudRate, 1200);
}

// What the port took, as it was asked for: a refused setting leaves the last one, a closed
// port or one reopened that took nothing yet has none.
TEST_F(PortTest, LineSettingsAreTheLastThePortTook)
{
    ComLineSettings taken{};
    EXPECT_EQ(com_line_settings(1001, &taken), 0) << "not open";
    EXPECT_EQ(com_open(1001, 4800, 7, 2, 2), 1);
    ASSERT_EQ(com_line_settings(1001, &taken), 1);
    EXPECT_EQ(taken.baudRate, 4800);
    EXPECT_EQ(taken.dataBits, 7);
    EXPECT_EQ(taken.parity, 2);
    EXPECT_EQ(taken.stopBits, 2);
    EXPECT_EQ(com_configure(1001, 1200, 8, 1, 1), 1);
    // Refuses just this combination, so the port stays open with 1200 baud and parity 1 still in
    // force, which is what must be reported.
    fake_port("COM1").refuse.push_back({2400, 7, 0, 1});
    EXPECT_EQ(com_configure(1001, 2400, 7, 0, 1), 0);
    ASSERT_EQ(com_line_settings(1001, &taken), 1);
    EXPECT_EQ(taken.baudRate, 1200);
    EXPECT_EQ(taken.parity, 1);
    com_close(1001);
    EXPECT_EQ(com_line_settings(1001, &taken), 0);
    fake_port("COM1").failConfigure = true;
    // This open fails but leaves the port open, so the 0 below comes from having no accepted
    // settings. The 1200 baud from the earlier opening must not show through.
    EXPECT_EQ(com_open(1001, 9600, 8, 0, 1), 0);
    EXPECT_EQ(com_line_settings(1001, &taken), 0) << "opened, and refused every setting";
    EXPECT_EQ(com_line_settings(COM_BAD_NUMBER, &taken), 0);
}

TEST_F(PortTest, OpeningAgainReconfiguresAndKeepsTheRing)
{
    open(1001);
    fake_queue("COM1", "a");
    uint8_t out;
    com_read(1001, &out);
    // One byte left undelivered behind the one read.
    record(1001).rxRing[1] = 'k';
    // The three fields must agree: the read index is 1 after 'a', the waiting byte is in slot 1,
    // so the next free slot is 2 and the count is 1.
    record(1001).rxWriteIndex = 2;
    record(1001).rxByteCount = 1;
    EXPECT_EQ(com_open(1001, 2400, 8, 0, 1), 1);
    EXPECT_EQ(fake_port("COM1").opens, 1);
    EXPECT_EQ(fake_port("COM1").configures.back().baudRate, 2400);
    EXPECT_EQ(com_read(1001, &out), 1);
    EXPECT_EQ(out, 'k');
}

TEST_F(PortTest, ReadDeliversOneByteAtATime)
{
    open(1001);
    uint8_t out = 'u';
    EXPECT_EQ(com_read(1001, &out), 0);
    EXPECT_EQ(out, 'u');
    fake_queue("COM1", "xy");
    EXPECT_EQ(com_read(1001, &out), 1);
    EXPECT_EQ(out, 'x');
    // Zero although "y" is still queued: a read fetches a single byte from the driver and does not
    // pull the rest into the ring.
    EXPECT_EQ(record(1001).rxByteCount, 0);
    EXPECT_EQ(com_read(1001, &out), 1);
    EXPECT_EQ(out, 'y');
    EXPECT_EQ(com_read(1001, &out), 0);
    EXPECT_FALSE(fake_semaphore().taken);
}

TEST_F(PortTest, RingWrapsFrom999To0)
{
    open(1001);
    // Starts an empty ring on its last slot. 'a' is stored at 999 and 'b' at 0, which leaves both
    // indexes at 1.
    record(1001).rxWriteIndex = record(1001).rxReadIndex = 999;
    fake_queue("COM1", "ab");
    uint8_t out;
    ASSERT_EQ(com_read(1001, &out), 1);
    ASSERT_EQ(com_read(1001, &out), 1);
    EXPECT_EQ(record(1001).rxRing[999], 'a');
    EXPECT_EQ(record(1001).rxRing[0], 'b');
    EXPECT_EQ(out, 'b');
    EXPECT_EQ(record(1001).rxWriteIndex, 1);
    EXPECT_EQ(record(1001).rxReadIndex, 1);
}

// Both rings filled from index 0, one byte in and out at a time, across their wrap point:
// every slot up to the last is used, and the indexes start again at 0 exactly after it.
// (Setting the indexes straight to the last slot would not catch a wrap one slot early.)
TEST_F(PortTest, RingsWrapAfterTheirLastSlotWhenFilledFromBelow)
{
    struct RingCase {
        const char *name;
        int size;
        // Puts the same loop over both rings. Only one byte is ever inside, so the count never
        // nears the limit and the indexes alone are under test.
        std::function<int(uint8_t in, uint8_t *out)> pass;  // one byte in, one out
        std::function<const uint8_t *(void)> slots;
        std::function<int32_t(void)> writeIndex, readIndex;
    };
    open(1001);
    const RingCase cases[] = {
        {"receive ring", COM_RING_SIZE,
         [&](uint8_t in, uint8_t *out) {
             fake_queue("COM1", std::vector<uint8_t>{in});
             return com_read(1001, out);
         },
         [&] { return (const uint8_t *)record(1001).rxRing; }, [&] { return record(1001).rxWriteIndex; },
         [&] { return record(1001).rxReadIndex; }},
        {"keystroke ring", KYNP_SIZE,
         [](uint8_t in, uint8_t *out) {
             kynp_put(in);
             return kynp_get(out);
         },
         [] { return (const uint8_t *)keyBuffer.keys; }, [] { return keyBuffer.keyWriteIndex; },
         [] { return keyBuffer.keyReadIndex; }},
    };
    for (const RingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // One and a half laps. The keystroke ring of 100 gets 150 bytes, so both indexes wrap once
        // and end at 50.
        const int total = c.size + c.size / 2;
        for (int i = 0; i < total; i++) {
            // 251 does not divide the ring sizes, so a slot gets a different value on the second
            // lap and a stale byte would be noticed. In a ring of 1000, slot 0 first holds 0 and
            // then 1000 % 251 = 247.
            const uint8_t in = (uint8_t)(i % 251);
            uint8_t out = 0;
            ASSERT_EQ(c.pass(in, &out), 1) << i;
            ASSERT_EQ(out, in) << i;
            if (i == c.size - 1) {
                EXPECT_EQ(c.slots()[c.size - 1], in) << "the last slot holds the size-th byte";
                EXPECT_EQ(c.writeIndex(), 0);
                EXPECT_EQ(c.readIndex(), 0);
            }
        }
        EXPECT_EQ(c.writeIndex(), total - c.size);
        EXPECT_EQ(c.readIndex(), total - c.size);
    }
}

// Decision: a full ring is not read into; undelivered bytes are never overwritten.
TEST_F(PortTest, AFullRingIsNotOverwritten)
{
    open(1001);
    PortRecord &ring = record(1001);
    // Letters by slot, so the expected bytes can be worked out: slot 5 holds 'F' and slot 6 holds
    // 'G'.
    for (int i = 0; i < COM_RING_SIZE; i++) ring.rxRing[i] = (uint8_t)('A' + i % 26);
    ring.rxByteCount = COM_RING_SIZE;
    // Equal indexes also describe an empty ring. Only rxByteCount tells full from empty, so it
    // must be kept in step with them.
    ring.rxReadIndex = ring.rxWriteIndex = 5;
    fake_queue("COM1", "z");
    uint8_t out;
    ASSERT_EQ(com_read(1001, &out), 1);
    EXPECT_EQ(out, 'F');
    EXPECT_EQ(ring.rxRing[5], 'F');
    EXPECT_EQ(fake_port("COM1").incoming.size(), 1u);  // still waiting in the driver
    EXPECT_EQ(ring.rxByteCount, COM_RING_SIZE - 1);
    ASSERT_EQ(com_read(1001, &out), 1);  // now there is room: z goes in behind the rest
    EXPECT_EQ(out, 'G');
    EXPECT_EQ(ring.rxRing[5], 'z');
    // One byte in and one out: the count goes from COM_RING_SIZE - 1 to full and back again, with
    // z in the slot that 'F' had freed.
    EXPECT_EQ(ring.rxByteCount, COM_RING_SIZE - 1);
}

TEST_F(PortTest, RtsOnlyOneRaisesIt)
{
    open(1001);
    for (int32_t on : {1, 2, 1, 0, 1, -1}) EXPECT_EQ(com_set_rts(1001, on), 1);
    // Seven entries for six calls, because the first 1 is the raise done by the open. The values
    // 2, 0 and -1 each lower the line, and the call still returns 1.
    EXPECT_EQ(fake_port("COM1").rts, (std::vector<int>{1, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(com_set_rts(1002, 1), 0);  // not open
}

TEST_F(PortTest, ClaimCodes)
{
    // The codes seen here are 0 for claimed, 1 for a bad port id, 2 for not open and 3 for already
    // claimed. A gate found held also gives 3, as GateFoundHeldFromAMessageBox shows.
    EXPECT_EQ(com_claim(1001), 2);
    open(1001);
    EXPECT_EQ(com_claim(1001), 0);
    EXPECT_EQ(com_claim(1001), 3);
    com_release(1001);
    EXPECT_EQ(com_claim(1001), 0);
    EXPECT_EQ(com_claim(999), 1);
    EXPECT_EQ(gate.held, 0);
}

TEST_F(PortTest, CloseRows)
{
    EXPECT_EQ(com_close(1004), 0);
    open(1001);
    com_claim(1001);
    // A nonzero value, so that the close can be seen to clear this field as well.
    portStates[0].reserved = 9;
    EXPECT_EQ(com_close(1001), 1);
    EXPECT_EQ(portStates[0].isOpen, 0);
    EXPECT_EQ(portStates[0].claimed, 0);
    EXPECT_EQ(portStates[0].reserved, 0);
    com_write(1001, 'x');
    EXPECT_TRUE(fake_port("COM1").written.empty());

    // Planted while the port is closed, to show that the next open takes a new handle and empties
    // the ring.
    record(1001).rxByteCount = 3;
    EXPECT_EQ(open(1001), 1);
    EXPECT_EQ(fake_port("COM1").opens, 2);
    EXPECT_EQ(record(1001).rxByteCount, 0);

    // A failing close is reported as 0, yet the slot is marked closed all the same, so the port
    // can't be used through it any more.
    fake_port("COM1").failClose = true;
    EXPECT_EQ(com_close(1001), 0);
    EXPECT_EQ(portStates[0].isOpen, 0);
}

TEST_F(PortTest, InitTableClosesEverySlotAndLeavesTheRecords)
{
    open(1001);
    open(1003);
    // A marker in the record: com_init_table resets the open flags and must leave ring data alone.
    record(1003).rxByteCount = 2;
    com_init_table();
    for (int slot = 0; slot < COM_SLOTS; slot++) EXPECT_EQ(portStates[slot].isOpen, 0);
    EXPECT_EQ(record(1003).rxByteCount, 2);
}

// Decision: the gate found held, met through an open's message box that goes on
// dispatching the main window's messages.
TEST_F(PortTest, GateFoundHeldFromAMessageBox)
{
    // COM3 is the port being polled, with three bytes waiting. Opening the absent COM2 then raises
    // the box while the gate is held.
    open(1003);
    pollContext.activePort = 1003;
    pollContext.awaitingReply = 1;
    pollContext.replyTicks = 50;
    fake_queue("COM3", "abc");
    fake_port("COM2").absent = true;

    bool ran = false;
    fake_set_message_box_hook([&](const char *, const char *) {
        ran = true;
        // With the hook cleared, a box raised by one of the calls below would not run this body
        // again.
        fake_set_message_box_hook(nullptr);
        int reads = fake_port("COM3").reads;
        poll_cycle();  // a timer message
        EXPECT_EQ(fake_port("COM3").reads, reads);
        EXPECT_EQ(fake_port("COM3").incoming.size(), 3u);
        // A poll that can't enter the gate must look like one that never happened: nothing read,
        // no reply bytes added, still awaiting the reply.
        EXPECT_EQ(pollContext.replyLength, 0);
        EXPECT_EQ(pollContext.awaitingReply, 1);

        kynp_put('k');  // a typed character
        EXPECT_EQ(keyBuffer.keyCount, 0);

        // The nested open gives up before touching COM4 and shows no box of its own, which the
        // single message counted at the end confirms.
        EXPECT_EQ(open(1004), 0);  // START SERIAL PORT again
        EXPECT_EQ(fake_port("COM4").opens, 0);
        EXPECT_TRUE(fake_port("COM4").configures.empty());

        // COM3 is open and unclaimed, so this 3 comes from the gate alone. A caller can't tell the
        // two causes apart by the code.
        EXPECT_EQ(com_claim(1003), 3);
        // Set by hand because the claim was refused. The release must then leave it set, since it
        // can't enter the gate either.
        portStates[2].claimed = 1;
        com_release(1003);
        EXPECT_EQ(portStates[2].claimed, 1);
        portStates[2].claimed = 0;
        // None of the refused calls may leave the gate on its way out, or the outer open would
        // lose it halfway.
        EXPECT_EQ(gate.held, 1);
    });
    EXPECT_EQ(open(1002), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(gate.held, 0);
    EXPECT_FALSE(fake_semaphore().taken);
    EXPECT_EQ(fake_messages().size(), 1u);

    // Nothing was lost: the next timer message takes the bytes.
    poll_cycle();
    // One poll cycle gathers all three waiting bytes, although com_read hands over one per call.
    EXPECT_EQ(pollContext.replyLength, 3);
    kynp_put('k');
    EXPECT_EQ(keyBuffer.keyCount, 1);
}

// ---- Keystroke buffer ----------------------------------------------------------------

TEST_F(CoreTest, KeystrokeBufferHoldsAHundredAndDropsTheRest)
{
    irqc_init();
    uint8_t out = 'u';
    EXPECT_EQ(kynp_get(&out), 0);
    EXPECT_EQ(out, 'u');
    // One more than fits: the last character, 'a' + 100 % 26 = 'w', is dropped and nothing already
    // stored changes.
    for (int i = 0; i < 101; i++) kynp_put('a' + i % 26);
    EXPECT_EQ(keyBuffer.keyCount, 100);
    EXPECT_EQ(kynp_get(&out), 1);
    EXPECT_EQ(out, 'a');
    kynp_put('!');
    EXPECT_EQ(keyBuffer.keyCount, 100);
    EXPECT_EQ(keyBuffer.keys[0], '!');  // written at 0 after 99
    std::string taken;
    while (kynp_get(&out) == 1) taken.push_back((char)out);
    // 101 stored bytes less the first one read leaves 100, running from 'b' to the '!' that reused
    // the freed slot.
    ASSERT_EQ(taken.size(), 100u);
    EXPECT_EQ(taken.substr(0, 3), "bcd");
    EXPECT_EQ(taken.back(), '!');
    // 101 successful reads in a ring of 100 leave the read index at 101 - 100 = 1.
    EXPECT_EQ(keyBuffer.keyReadIndex, 1);
    EXPECT_FALSE(fake_semaphore().taken);
}

TEST_F(CoreTest, KeystrokeBufferKeepsTheLowEightBits)
{
    // 0x141 loses its high bit and becomes 0x41, and -1 becomes 0xFF, so it reads back the same as
    // a real 0xFF. No irqc_init is needed, as an enter before it succeeds.
    for (int32_t code : {0x141, 0x80, 0xFF, -1}) kynp_put(code);
    uint8_t out;
    std::vector<int> taken;
    while (kynp_get(&out) == 1) taken.push_back(out);
    EXPECT_EQ(taken, (std::vector<int>{0x41, 0x80, 0xFF, 0xFF}));
}

TEST_F(CoreTest, ErrorCaptionText)
{
    EXPECT_STREQ(linkErrorCaption, "Error");
}

}  // namespace
