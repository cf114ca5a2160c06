// The scan for the device against the recording port: a device that answers at one setting
// only (the port's last configuration when the probe went out), at once or late, noise at
// another, settings the port refuses, the probe's wait at each rate counted in 1 ms steps
// or stepped only when the scan asks to be, and the port given back as it was.
#include <map>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "shell/scan.h"

namespace {

struct Line {
    int32_t baudRate, parity, dataBits;
};

bool same(const FakePort::Configure &c, Line l)
{
    return c.baudRate == l.baudRate && c.parity == l.parity && c.dataBits == l.dataBits && c.stopBits == 1;
}

std::string framed(std::string body)
{
    body += '\x04';
    body += (char)poll_check_byte((const uint8_t *)body.data(), (int32_t)body.size());
    return body;
}

std::string bad_check(std::string frame)
{
    frame.back() = (char)(frame.back() ^ 1);
    return frame;
}

std::string address_digits(int address)
{
    return std::string(1, (char)('0' + address / 10)) + (char)('0' + address % 10);
}

std::string z_reply(int address)
{
    return framed(":" + address_digits(address) + "Z16" + std::string(16, '1'));
}

// What is on the line: devices at their settings, noise at others. Each answers a probe
// when the port's last configuration is its own.
struct Device {
    Line line;
    int address;
    std::string reply;  // empty: the Z reply
    bool late = false;  // answers only after the next probe has gone out
    int delayMs = 0;    // answers this long after its probe, whatever the port is set to by then
};
struct Noise {
    Line line;
    std::string bytes;  // sent after every probe at that setting
};

class ScanTest : public CoreTest {
protected:
    std::vector<Device> devices;
    std::vector<Noise> noises;
    int64_t clock = 0;
    std::vector<int64_t> probeTimes;  // the clock when each probe was written
    std::vector<int> probeAddresses;
    std::multimap<int64_t, std::string> due;  // replies of late devices, by the clock they arrive at

    void SetUp() override
    {
        CoreTest::SetUp();
        start_up();
    }

    FakePort &port()
    {
        return fake_port("COM1");
    }

    // A new probe on the line: whoever listens at the port's setting answers at once.
    void answer_new_probe(size_t &seen)
    {
        FakePort &p = port();
        while (seen + SCAN_REQUEST_BYTES <= p.written.size()) {
            std::string probe(p.written.begin() + (long)seen, p.written.begin() + (long)seen + SCAN_REQUEST_BYTES);
            seen += SCAN_REQUEST_BYTES;
            int address = (probe[1] - '0') * 10 + (probe[2] - '0');
            probeTimes.push_back(clock);
            probeAddresses.push_back(address);
            if (p.configures.empty()) continue;
            for (const Device &d : devices) {
                if (d.address + (d.late ? 1 : 0) != address || !same(p.configures.back(), d.line)) continue;
                std::string reply = d.reply.empty() ? z_reply(d.address) : d.reply;
                if (d.delayMs > 0)
                    due.emplace(clock + d.delayMs, reply);
                else
                    fake_queue("COM1", reply);
            }
            for (const Noise &n : noises)
                if (same(p.configures.back(), n.line)) fake_queue("COM1", n.bytes);
        }
    }

    // The late replies whose time has come, on the line.
    void deliver_due(void)
    {
        while (!due.empty() && due.begin()->first <= clock) {
            fake_queue("COM1", due.begin()->second);
            due.erase(due.begin());
        }
    }

    // Steps until the scan ends, 1 ms apart, or (byWakes) only when the scan asks to be
    // stepped or a reply arrives, as a front end that waits on the line does. Returns the
    // steps taken.
    int run_scan(int full, bool byWakes = false)
    {
        EXPECT_EQ(scan_start(com_port_id(1), full, clock), 1);
        size_t seen = port().written.size();
        int steps = 0;
        while (steps < 200000) {
            deliver_due();
            int running = scan_step(clock);
            answer_new_probe(seen);
            if (!running) break;
            steps++;
            if (!byWakes) {
                clock++;
                continue;
            }
            int64_t wake = scan_wake_ms();
            EXPECT_GE(wake, 0);
            if (!port().incoming.empty()) wake = clock;  // bytes waiting: the line wakes the front end
            if (!due.empty() && due.begin()->first < wake) wake = due.begin()->first;
            clock = wake > clock ? wake : clock;
        }
        return steps;
    }

    std::vector<std::string> results()
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < scanState.resultCount; i++) {
            const ScanResult &r = scanState.results[i];
            ScanSetting s = scan_setting(r.setting);
            std::string line = std::to_string(s.baudRate) + "/" + "NOE"[s.parity] + "/" + std::to_string(s.dataBits);
            switch (r.kind) {
            case SCAN_FOUND_OK: out.push_back("found " + address_digits(r.address) + " " + line); break;
            case SCAN_FOUND_REFUSAL: out.push_back("refusal " + address_digits(r.address) + " " + line); break;
            case SCAN_NOISE: out.push_back("noise " + line + " " + std::to_string(r.bytes)); break;
            default: out.push_back("refused " + line); break;
            }
        }
        return out;
    }
};

const Line L9600N8 = {9600, 0, 8}, L9600E8 = {9600, 2, 8}, L4800N8 = {4800, 0, 8}, L2400E8 = {2400, 2, 8},
           L1200O7 = {1200, 1, 7};

TEST(ScanSettings, MostCommonFirstEveryRateParityAndSize)
{
    ASSERT_EQ(scan_settings_count(), 24);
    std::vector<std::string> order;
    for (int32_t i = 0; i < scan_settings_count(); i++) {
        ScanSetting s = scan_setting(i);
        EXPECT_EQ(s.stopBits, 1);
        order.push_back(std::to_string(s.baudRate) + "NOE"[s.parity] + std::to_string(s.dataBits));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"9600N8", "9600N7", "9600E8", "9600E7", "9600O8", "9600O7",
                                               "4800N8", "4800N7", "4800E8", "4800E7", "4800O8", "4800O7",
                                               "2400N8", "2400N7", "2400E8", "2400E7", "2400O8", "2400O7",
                                               "1200N8", "1200N7", "1200E8", "1200E7", "1200O8", "1200O7"}));
}

// 30 characters (6 of the request, 24 of the Z reply) of 1 start, the data, the parity and
// 1 stop bit, rounded up to the millisecond, and the margin.
TEST(ScanSettings, ProbeWaitsTheWireTimeOfRequestAndReplyPlusTheMargin)
{
    struct Case {
        ScanSetting setting;
        int32_t ms;
    } cases[] = {
        {{9600, 0, 8, 1}, 32 + SCAN_MARGIN_MS},   // 300 bits
        {{9600, 2, 8, 1}, 35 + SCAN_MARGIN_MS},   // 330 bits: 34.4
        {{4800, 0, 7, 1}, 57 + SCAN_MARGIN_MS},   // 270 bits: 56.25
        {{2400, 2, 8, 1}, 138 + SCAN_MARGIN_MS},  // 330 bits: 137.5
        {{1200, 1, 7, 1}, 250 + SCAN_MARGIN_MS},  // 300 bits
    };
    for (const Case &c : cases) EXPECT_EQ(scan_probe_ms(c.setting), c.ms) << c.setting.baudRate;
}

// The drain lasts until SCAN_LATE_MS after the last probe left the wire: at 1200 baud the
// probe's own wait is longer than that.
TEST(ScanSettings, DrainListensUntilTheLatestReplyHasBegun)
{
    struct Case {
        ScanSetting setting;
        int32_t ms;
    } cases[] = {
        {{9600, 0, 8, 1}, 7 + SCAN_LATE_MS - 82},    // the request: 60 bits, 6.25 ms
        {{4800, 2, 7, 1}, 13 + SCAN_LATE_MS - 113},  // 60 bits: 12.5 ms; the probe 63 + 50
        {{1200, 1, 8, 1}, 0},                        // 55 ms + 200 < 325
    };
    for (const Case &c : cases) EXPECT_EQ(scan_drain_ms(c.setting), c.ms) << c.setting.baudRate;
}

TEST_F(ScanTest, NothingOnTheLineEveryProbeWaitsItsSettingsTime)
{
    for (bool byWakes : {false, true}) {
        SCOPED_TRACE(byWakes ? "stepped when the scan asks" : "stepped every 1 ms");
        probeTimes.clear();
        probeAddresses.clear();
        int steps = run_scan(1, byWakes);
        ASSERT_EQ(probeTimes.size(), 480u);
        EXPECT_EQ(scanState.end, SCAN_END_COMPLETE);
        EXPECT_EQ(scanState.probesDone, 480);
        EXPECT_EQ(scanState.resultCount, 0);
        // The gap between two probes is the first one's wait, and the drain after a
        // setting's last probe (nothing lost between).
        for (size_t i = 0; i + 1 < probeTimes.size(); i++) {
            ScanSetting s = scan_setting((int32_t)(i / 20));
            int32_t gap = scan_probe_ms(s) + (i % 20 == 19 ? scan_drain_ms(s) : 0);
            EXPECT_EQ(probeTimes[i + 1] - probeTimes[i], gap) << "probe " << i;
        }
        EXPECT_EQ(probeAddresses[0], 0);
        EXPECT_EQ(probeAddresses[19], 19);
        EXPECT_EQ(probeAddresses[20], 0);
        // Asked for: RTS down, the deadline; and a drain a setting.
        if (byWakes) {
            EXPECT_LE(steps, 480 * 2 + 24 * 2) << "steps asked for";
        }
        scan_init();
    }
}

TEST_F(ScanTest, ProbeIsThePriceStatusRequestWithRtsAroundIt)
{
    devices.push_back({L9600N8, 5, ""});
    run_scan(0);
    std::string first(port().written.begin(), port().written.begin() + 6);
    EXPECT_EQ(first, framed(":00Z"));
    for (size_t i = 3; i < port().written.size(); i += 6) EXPECT_EQ(port().written[i], 'Z');
    EXPECT_EQ(port().rtsLevel(), 0);
}

struct FindCase {
    const char *name;
    std::vector<Device> devices;
    std::vector<Noise> noises;
    std::vector<Line> refused;
    int full;
    std::vector<std::string> expected;
    int settingsTried;  // configurations the scan applied (the give-back not counted)
};

// A device answering every address at one setting, delayMs after each probe.
std::vector<Device> every_address(Line line, int delayMs)
{
    std::vector<Device> all;
    all.reserve(SCAN_ADDRESSES);
    for (int a = 0; a < SCAN_ADDRESSES; a++) all.push_back({line, a, "", false, delayMs});
    return all;
}

std::vector<std::string> found_everywhere(const std::string &line)
{
    std::vector<std::string> all;
    all.reserve(SCAN_ADDRESSES);
    for (int a = 0; a < SCAN_ADDRESSES; a++) all.push_back("found " + address_digits(a) + " " + line);
    return all;
}

// The probe of an address and what it lost at its end.
std::string probe_cut(int address, size_t lost)
{
    std::string probe = framed(":" + address_digits(address) + "Z");
    return probe.substr(0, probe.size() - lost);
}

TEST_F(ScanTest, FindsWhatAnswersWhereItAnswers)
{
    const FindCase cases[] = {
        {"device at 2400 even, noise at 4800 none: stops after 2400 even's addresses",
         {{L2400E8, 3, ""}},
         {{L4800N8, "\x55"}},
         {},
         0,
         {"noise 4800/N/8 20", "found 03 2400/E/8"},
         15},
        {"full scan goes on past the first find",
         {{L9600N8, 7, ""}, {L1200O7, 12, ""}},
         {},
         {},
         1,
         {"found 07 9600/N/8", "found 12 1200/O/7"},
         24},
        {"a default scan finishes the setting: both pairs at 9600 8N1",
         {{L9600N8, 2, ""}, {L9600N8, 12, ""}, {L4800N8, 1, ""}},
         {},
         {},
         0,
         {"found 02 9600/N/8", "found 12 9600/N/8"},
         1},
        {"a refused setting is reported and skipped",
         {{L1200O7, 0, ""}},
         {},
         {{9600, 2, 8}, {1200, 0, 7}},
         0,
         {"refused 9600/E/8", "refused 1200/N/7", "found 00 1200/O/7"},
         22},
        {"a late reply counts for its own address, once",
         {{L4800N8, 3, "", true}, {L4800N8, 4, ""}},
         {},
         {},
         0,
         {"found 03 4800/N/8", "found 04 4800/N/8"},
         7},
        {"a refusal is a device too", {{L9600E8, 4, framed(":04?Z")}}, {}, {}, 0, {"found 04 9600/E/8"}, 3},
        {"a bad check byte and a reply to an address no device has frame nothing",
         {{L9600N8, 6, bad_check(framed(":06Z16"))}, {L4800N8, 1, framed(":25Z161")}},
         {},
         {},
         0,
         {"noise 9600/N/8 8", "noise 4800/N/8 9"},
         24},
        {"an echo that lost its last bytes, then the reply: the reply is taken, nothing is noise",
         {{L9600N8, 3, probe_cut(3, 1) + z_reply(3)},
          {L9600N8, 4, probe_cut(4, 1) + z_reply(4)},  // its probe's check byte is EOT
          {L9600N8, 9, probe_cut(9, 2) + z_reply(9)},
          {L9600N8, 15, probe_cut(15, 3) + z_reply(15)}},
         {},
         {},
         0,
         {"found 03 9600/N/8", "found 04 9600/N/8", "found 09 9600/N/8", "found 15 9600/N/8"},
         1},
        {"another probe's echo is no device", {{L9600N8, 7, framed(":12Z")}}, {}, {}, 1, {}, 24},
        {"a device 100 ms late at 9600 8N1: every address there, the last one too, and nowhere else",
         every_address(L9600N8, 100),
         {},
         {},
         1,
         found_everywhere("9600/N/8"),
         24},
        {"a device 75 ms late: each reply lands as the next probe goes out",
         every_address(L9600N8, 75),
         {},
         {},
         0,
         found_everywhere("9600/N/8"),
         1},
        {"a device 150 ms late at 4800: the default scan stops after that setting with all of them",
         every_address(L4800N8, 150),
         {},
         {},
         0,
         found_everywhere("4800/N/8"),
         7},
        {"a reply later than the drain counts nowhere: not at the next setting either",
         {{L9600N8, 19, "", false, 400}},
         {},
         {},
         0,
         {},
         24},
    };
    for (const FindCase &c : cases) {
        SCOPED_TRACE(c.name);
        fake_reset();
        shell_init();
        start_up();
        devices = c.devices;
        noises = c.noises;
        due.clear();
        for (Line l : c.refused) port().refuse.push_back({l.baudRate, l.dataBits, l.parity, 1});
        run_scan(c.full);
        std::vector<std::string> got = results();
        // The refusal's reply is told apart from an ok one.
        for (std::string &g : got)
            if (g.rfind("refusal", 0) == 0) g = "found" + g.substr(7);
        EXPECT_EQ(got, c.expected);
        // The open's own configuration (9600 8N1) comes first.
        EXPECT_EQ((int)port().configures.size(), 1 + c.settingsTried);
        EXPECT_EQ(scanState.end, SCAN_END_COMPLETE);
    }
}

TEST_F(ScanTest, RefusalAndOkAreToldApart)
{
    devices.push_back({L9600N8, 4, framed(":04?Z")});
    devices.push_back({L9600N8, 5, ""});
    run_scan(0);
    EXPECT_EQ(results(), (std::vector<std::string>{"refusal 04 9600/N/8", "found 05 9600/N/8"}));
}

TEST_F(ScanTest, TheEchoOfTheProbeIsNotADevice)
{
    // A two-wire line hears the probe itself, then the device.
    devices.push_back({L9600N8, 9, framed(":09Z") + z_reply(9)});
    devices.push_back({L9600N8, 10, framed(":10Z")});
    run_scan(0);
    EXPECT_EQ(results(), (std::vector<std::string>{"found 09 9600/N/8"}));
}

TEST_F(ScanTest, AReplyBegunByTheDeadlineGetsTheTimeToEnd)
{
    ASSERT_EQ(scan_start(com_port_id(1), 0, clock), 1);
    scan_step(clock);  // setting 9600 8N1, probe 00 out
    fake_queue("COM1", std::string(":00Z16"));
    int32_t wait = scan_probe_ms(scan_setting(0));
    for (int32_t i = 0; i < wait; i++) scan_step(++clock);
    EXPECT_EQ(scanState.address, 0) << "still waiting for the rest of the reply";
    fake_queue("COM1", z_reply(0).substr(6));
    scan_step(++clock);
    EXPECT_EQ(results(), (std::vector<std::string>{"found 00 9600/N/8"}));
    EXPECT_EQ(scanState.address, 1);
    scan_stop();
}

// The port gets back the settings it took at START SERIAL PORT, not the operator's newer
// ones that no START has applied yet; the status line says the poll engine has no port
// while the scan holds it.
TEST_F(ScanTest, OperatorsPortAndSettingsAreGivenBack)
{
    serialSettings = SerialSettings{1, 4800, 7, 2, 2};
    pollContext.device = 6;
    cmd_execute(IDM_START_PORT);
    const int32_t activePort = pollContext.activePort;
    ASSERT_EQ(activePort, com_port_id(1));
    cmd_execute(IDM_BAUD_1200);
    cmd_execute(IDM_PARITY_ODD);
    devices.push_back({L2400E8, 13, ""});
    char title[STATUS_LINE_SIZE];

    pollContext.statusDirty = 0;
    ASSERT_EQ(scan_start(com_port_id(1), 0, clock), 1);
    EXPECT_EQ(pollContext.activePort, 0) << "the poll engine has no port while the scan runs";
    EXPECT_EQ(pollContext.statusDirty, 1);
    status_line_build(title, sizeof title);
    EXPECT_NE(std::string(title).find("(SP: D 1, 1200, O, 7, 2)"), std::string::npos) << title;
    EXPECT_EQ(scan_running(), 1);
    size_t seen = port().written.size();
    while (scan_step(clock)) {
        answer_new_probe(seen);
        clock++;
    }
    EXPECT_EQ(scan_running(), 0);
    EXPECT_EQ(results(), (std::vector<std::string>{"found 13 2400/E/8"}));
    EXPECT_EQ(pollContext.activePort, activePort);
    status_line_build(title, sizeof title);
    EXPECT_NE(std::string(title).find("(SP: A 1, 1200, O, 7, 2)"), std::string::npos) << title;
    EXPECT_EQ(pollContext.device, 6);
    EXPECT_EQ(serialSettings.baudRate, 1200) << "the operator's change stays as it was: not applied";
    EXPECT_EQ(serialSettings.parity, 1);
    EXPECT_EQ(serialSettings.dataBits, 7);
    ASSERT_FALSE(port().configures.empty());
    const FakePort::Configure &last = port().configures.back();
    EXPECT_EQ(last.baudRate, 4800);
    EXPECT_EQ(last.dataBits, 7);
    EXPECT_EQ(last.parity, 2);
    EXPECT_EQ(last.stopBits, 2);
    EXPECT_TRUE(port().open);
    EXPECT_EQ(port().opens, 1) << "the started port is taken over, not opened again";
    EXPECT_TRUE(fake_messages().empty());

    // The operator uses the find: its setting and pair, then START SERIAL PORT.
    ASSERT_EQ(scan_apply(0), 1);
    EXPECT_EQ(serialSettings.baudRate, 2400);
    EXPECT_EQ(serialSettings.parity, 2);
    EXPECT_EQ(serialSettings.dataBits, 8);
    EXPECT_EQ(serialSettings.stopBits, 1);
    EXPECT_EQ(serialSettings.comNumber, 1);
    EXPECT_EQ(pollContext.device, 3);
}

// A request of the poll engine out when the scan takes the port: its reply is lost to the
// scan, so the exchange ends as timed out at polling's first step after the scan, without
// the 250 ms hold, and polling goes on.
TEST_F(ScanTest, TheExchangeUnderWayEndsAsTimedOut)
{
    cmd_execute(IDM_START_PORT);
    poll_cycle();
    ASSERT_EQ(pollContext.awaitingReply, 1);
    int32_t transmitted = pollContext.txCount;
    ASSERT_EQ(scan_start(com_port_id(1), 0, clock), 1);
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 1) << "no polling while the scan holds the port";
    scan_stop();
    fake_clear_calls();
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 0);
    EXPECT_EQ(pollContext.replyTimedOut, 1);
    EXPECT_TRUE(fake_sleeps().empty()) << "no hold";
    poll_cycle();
    EXPECT_EQ(pollContext.awaitingReply, 1) << "the next request out";
    EXPECT_NE(pollContext.txCount, transmitted);
}

// Stepped only when scan_wake_ms asks or bytes arrive, the scan finds what 1 ms steps find.
TEST_F(ScanTest, SteppedWhenItAsksTheScanFindsTheSame)
{
    for (int delayMs : {0, 100}) {
        SCOPED_TRACE(delayMs);
        fake_reset();
        shell_init();
        start_up();
        due.clear();
        devices = every_address(L4800N8, delayMs);
        noises = {{L9600N8, "\x55"}};
        int steps = run_scan(0, true);
        std::vector<std::string> expected = found_everywhere("4800/N/8");
        expected.insert(expected.begin(), "noise 9600/N/8 20");
        EXPECT_EQ(results(), expected);
        EXPECT_LT(steps, 400) << "a step for each wake: RTS down, a reply, a deadline";
    }
}

TEST_F(ScanTest, StoppedMidwayThePortIsClosedAgainWhenItWasNotOpen)
{
    ASSERT_EQ(scan_start(com_port_id(1), 1, clock), 1);
    for (int i = 0; i < 500; i++) scan_step(clock++);
    EXPECT_TRUE(port().open);
    EXPECT_GT(scanState.probesDone, 0);
    scan_stop();
    EXPECT_EQ(scanState.phase, SCAN_DONE);
    EXPECT_EQ(scanState.end, SCAN_END_STOPPED);
    EXPECT_FALSE(port().open);
    EXPECT_EQ(port().rtsLevel(), 0);
    EXPECT_EQ(pollContext.activePort, 0);
    EXPECT_EQ(scan_step(clock), 0);
    EXPECT_EQ(scan_time_left_ms(), 0);
}

TEST_F(ScanTest, APortThatCannotBeOpenedIsNoScan)
{
    port().absent = true;
    EXPECT_EQ(scan_start(com_port_id(1), 0, clock), 0);
    EXPECT_EQ(scanState.phase, SCAN_IDLE);
    EXPECT_EQ(scan_start(COM_BAD_NUMBER, 0, clock), 0);
}

TEST_F(ScanTest, TimeLeftCountsDownToNothing)
{
    ASSERT_EQ(scan_start(com_port_id(1), 1, clock), 1);
    int64_t total = 0;
    for (int32_t i = 0; i < 24; i++) total += 20 * scan_probe_ms(scan_setting(i)) + scan_drain_ms(scan_setting(i));
    EXPECT_EQ(scan_time_left_ms(), total);
    for (int i = 0; i < 1000; i++) scan_step(clock++);
    EXPECT_LT(scan_time_left_ms(), total);
    EXPECT_GT(scan_time_left_ms(), total - 1100);
    scan_stop();
}

TEST_F(ScanTest, ApplyTakesOnlyFinds)
{
    noises.push_back({L9600N8, "zz"});
    devices.push_back({L4800N8, 11, ""});
    run_scan(0);
    ASSERT_EQ(results(), (std::vector<std::string>{"noise 9600/N/8 40", "found 11 4800/N/8"}));
    EXPECT_EQ(scan_apply(0), 0);
    EXPECT_EQ(scan_apply(5), 0);
    EXPECT_EQ(serialSettings.baudRate, 9600);
    EXPECT_EQ(scan_apply(1), 1);
    EXPECT_EQ(serialSettings.baudRate, 4800);
    EXPECT_EQ(pollContext.device, 1);
}

}  // namespace
