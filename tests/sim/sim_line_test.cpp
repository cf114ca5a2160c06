// The real ventra-sim over a real pseudo-terminal: replies as --reply-for computes them,
// pacing no faster than the wire, bad frames and noise, split delivery, hang-up, endless
// replies, and a clean exit on SIGTERM. Waits have generous deadlines; nothing asserts on
// speed (the only time check is a lower bound: the line rate).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "sim/sim_fault.h"
#include "sim_process.h"
#include "tests/sim/sim_requests.h"
#include "shell/version.h"

namespace {

std::string simPath;

double now_s()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

void pause_ms(int ms)
{
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000};
    nanosleep(&t, nullptr);
}

// Runs ventra-sim with arguments and returns what it printed on stdout.
std::string run_output(const std::vector<std::string> &args)
{
    std::string command = "'" + simPath + "'";
    for (const std::string &a : args) command += " '" + a + "'";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

class SimLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ventra-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        linkPath = dir + "/line";
    }

    void TearDown() override
    {
        if (fd >= 0) close(fd);
        sim.stop();
        unlink(linkPath.c_str());
        rmdir(dir.c_str());
    }

    void start(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--link", linkPath});
        ASSERT_EQ(sim.start(simPath, args), 1);
        if (deviceMaster >= 0) {
            // A serial device: the test holds the far end of it.
            ASSERT_EQ(sim.ready_line(), "DEVICE " + devicePath);
            fd = deviceMaster;
            deviceMaster = -1;
            return;
        }
        ASSERT_EQ(sim.ready_line().rfind("PTY /dev/", 0), 0u) << sim.ready_line();
        char target[256] = {0};
        ASSERT_GT(readlink(linkPath.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(sim.pty(), target);
        open_line();
    }

    void open_line()
    {
        fd = open(linkPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << strerror(errno);
        struct termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    }

    // SIGTERM, then the exit status (-1 when it had to be killed).
    int stop() { return sim.stop(); }

    void send(const Bytes &b)
    {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = write(fd, b.data() + done, b.size() - done);
            if (n > 0) done += (size_t)n;
            else pause_ms(1);
        }
    }

    // Bytes until an EOT and one more byte, or until the deadline.
    Bytes read_reply(double seconds = 10)
    {
        Bytes got;
        double deadline = now_s() + seconds;
        for (;;) {
            auto eot = std::find(got.begin(), got.end(), 0x04);
            if (eot != got.end() && eot + 1 != got.end()) {
                got.resize((size_t)(eot - got.begin()) + 2);
                return got;
            }
            if (now_s() > deadline) return got;
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                uint8_t b;
                if (read(fd, &b, 1) == 1) got.push_back(b);  // one at a time: nothing after the check byte is taken
            }
        }
    }

    // Everything that arrives within the given time.
    Bytes read_for(double seconds)
    {
        Bytes got;
        double deadline = now_s() + seconds;
        while (now_s() < deadline) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                uint8_t buffer[512];
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) got.insert(got.end(), buffer, buffer + n);
            }
        }
        return got;
    }

    std::string trace() { return sim.trace_text(); }

    bool trace_has(const std::string &text, double seconds = 10)
    {
        double deadline = now_s() + seconds;
        while (trace().find(text) == std::string::npos) {
            if (now_s() > deadline) return false;
            pause_ms(10);
        }
        return true;
    }

    Bytes expected_reply(const Bytes &frame) { return sim_reply_for(simPath, {"--frozen", "--seed", "1"}, frame); }

    SimProcess sim;
    std::string dir, linkPath, devicePath;
    int deviceMaster = -1;
    int fd = -1;
};

TEST_F(SimLine, WorkedExamplesGetTheRepliesReplyForPrints)
{
    start({"--frozen", "--seed", "1"});
    Bytes v = request(3, 'V', eight_groups(0));
    ASSERT_EQ(hex_of(v), "3A 30 33 56 20 30 30 30 20 30 30 31 20 30 30 32 20 30 30 33 20 30 30 34 20 30 30 35 "
                         "20 30 30 36 20 30 30 37 04 6D");
    for (const Bytes &frame : {v, bytes_of_hex("3A 30 33 5A 04 05"), request(3, 'V', eight_groups(0), 0x20),
                               request(13, 'S', "06", '!'), request(7, 'Y', " 05")}) {
        Bytes expected = expected_reply(frame);
        ASSERT_FALSE(expected.empty());
        send(frame);
        Bytes reply = read_reply();
        EXPECT_EQ(hex_of(reply), hex_of(expected));
        ASSERT_GE(reply.size(), 2u);
        EXPECT_EQ(reply.back(), check_of(Bytes(reply.begin(), reply.end() - 1)));
    }
}

TEST_F(SimLine, PacedReplyIsNeverFasterThanTheLine)
{
    start({"--frozen", "--baud", "9600"});
    Bytes v = request(3, 'V', eight_groups(0));
    double t0 = now_s();
    send(v);
    Bytes reply = read_reply();
    double elapsed = now_s() - t0;
    ASSERT_EQ(reply.size(), 105u);
    // Request and reply both on the wire at 10 bits per byte; the reply delay comes on top.
    double wire = (double)(v.size() + reply.size()) * 10 / 9600;
    EXPECT_GE(elapsed, wire * 0.95) << "elapsed " << elapsed;
    EXPECT_TRUE(trace_has(" tx addr=03 cmd=V len=105 hex=3A 30 33 56"));
}

TEST_F(SimLine, BadCheckByteGetsNoReplyAndADropLine)
{
    start({"--frozen", "--no-pacing"});
    Bytes bad = request(3, 'V', eight_groups(0));
    bad.back() ^= 0x11;
    send(bad);
    ASSERT_TRUE(trace_has(" drop addr=03 cmd=V seq=- check=bad len=38 hex=3A 30 33 56"));
    Bytes z = bytes_of_hex("3A 30 33 5A 04 05");
    send(z);
    EXPECT_EQ(hex_of(read_reply()), hex_of(expected_reply(z))) << "the first bytes are the Z reply";
    EXPECT_EQ(stop(), 0);
    EXPECT_NE(trace().find(" summary requests=1 V=0 T=0 S=0 Z=1 "), std::string::npos) << trace();
    EXPECT_NE(trace().find(" bad=1 noise=0 faults=0"), std::string::npos) << trace();
}

TEST_F(SimLine, FrameSplitAtEveryBytePositionIsAnswered)
{
    start({"--frozen", "--no-pacing", "--reply-delay", "0"});
    Bytes v = request(3, 'V', eight_groups(2), 0x41);
    Bytes expected = expected_reply(v);
    for (size_t cut = 1; cut < v.size(); cut++) {
        send(Bytes(v.begin(), v.begin() + (long)cut));
        pause_ms(2);
        send(Bytes(v.begin() + (long)cut, v.end()));
        EXPECT_EQ(hex_of(read_reply()), hex_of(expected)) << "cut at " << cut;
    }
}

TEST_F(SimLine, NoiseAndCutShortFramesNeverStopIt)
{
    start({"--frozen", "--no-pacing"});
    Bytes v = request(3, 'V', eight_groups(0));
    Bytes z = bytes_of_hex("3A 30 33 5A 04 05");
    Bytes junk = {'x', 0xFF, 0x80, '\r', '\n', 0x00};
    junk.insert(junk.end(), v.begin(), v.begin() + 12);  // cut short by the next ":"
    junk.insert(junk.end(), z.begin(), z.end());
    send(junk);
    EXPECT_EQ(hex_of(read_reply()), hex_of(expected_reply(z)));
    EXPECT_TRUE(trace_has(" noise len=6 hex=78 FF 80 0D 0A 00"));
    EXPECT_TRUE(trace_has(" noise len=12 hex=3A 30 33 56"));
    // A frame cut short with the line going quiet afterwards.
    send(Bytes(v.begin(), v.begin() + 20));
    EXPECT_TRUE(trace_has(" noise len=20 hex=3A 30 33 56"));
    send(v);
    EXPECT_EQ(read_reply().size(), 105u);
}

TEST_F(SimLine, TesterClosingAndReopeningTheLineIsHarmless)
{
    start({"--frozen", "--no-pacing"});
    Bytes z = bytes_of_hex("3A 30 33 5A 04 05");
    send(z);
    EXPECT_EQ(read_reply().size(), 24u);
    close(fd);
    fd = -1;
    open_line();
    send(z);
    EXPECT_EQ(read_reply().size(), 24u);
}

TEST_F(SimLine, HangupFaultHangsTheLineUpAndItComesBack)
{
    start({"--frozen", "--no-pacing", "--fault", "hangup", "--fault-command", "Z"});
    send(bytes_of_hex("3A 30 33 5A 04 05"));
    bool hungUp = false;
    double deadline = now_s() + 10;
    while (!hungUp && now_s() < deadline) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            uint8_t b;
            ssize_t n = read(fd, &b, 1);
            hungUp = (p.revents & POLLHUP) || n == 0 || (n < 0 && errno == EIO);
        }
    }
    EXPECT_TRUE(hungUp);
    EXPECT_TRUE(trace_has(" fault kind=hangup addr=03 cmd=Z"));
    ASSERT_TRUE(trace_has(" note line-up path="));
    close(fd);
    fd = -1;
    open_line();
    send(request(3, 'V', eight_groups(0)));
    EXPECT_EQ(read_reply().size(), 105u);
}

TEST_F(SimLine, EndlessReplyRunsUntilTheNextRequest)
{
    start({"--frozen", "--no-pacing", "--fault", "endless", "--fault-command", "V"});
    send(request(3, 'V', eight_groups(0)));
    Bytes flood;
    double deadline = now_s() + 10;
    while (flood.size() < 1500 && now_s() < deadline) {
        Bytes more = read_for(0.05);
        flood.insert(flood.end(), more.begin(), more.end());
    }
    EXPECT_GE(flood.size(), 1500u);
    EXPECT_EQ(std::count(flood.begin(), flood.end(), 0x04), 0);
    Bytes z = bytes_of_hex("3A 30 33 5A 04 05");
    send(z);
    ASSERT_TRUE(trace_has(" note endless-stopped sent="));
    Bytes expected = expected_reply(z);
    Bytes tail;
    deadline = now_s() + 10;
    while (now_s() < deadline) {
        Bytes more = read_for(0.05);
        tail.insert(tail.end(), more.begin(), more.end());
        if (tail.size() >= expected.size() &&
            Bytes(tail.end() - (long)expected.size(), tail.end()) == expected)
            break;
    }
    ASSERT_GE(tail.size(), expected.size());
    EXPECT_EQ(hex_of(Bytes(tail.end() - (long)expected.size(), tail.end())), hex_of(expected));
}

TEST_F(SimLine, SigtermRemovesTheLinkAndWritesTheSummary)
{
    start({});
    send(request(3, 'O', "GilbarcoCL"));
    EXPECT_EQ(read_reply().size(), 7u);
    send(request(3, 'R', ""));
    EXPECT_EQ(read_reply().size(), 7u);
    EXPECT_EQ(stop(), 0);
    struct stat st;
    EXPECT_NE(lstat(linkPath.c_str(), &st), 0) << "link removed";
    std::string t = trace();
    EXPECT_NE(t.find(" note type=GilbarcoCL addr=03\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" note reset-totals addr=03\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" summary requests=2 V=0 T=0 S=0 Z=0 P=0 L=0 R=1 M=0 F=0 Y=0 O=1 bad=0 noise=0 faults=0\n"),
              std::string::npos)
        << t;
}

TEST_F(SimLine, ServesASerialDeviceWithItsLineSettings)
{
    // A pseudo-terminal's slave stands in for the serial device; its termios must carry
    // the line rate and stop bits asked for.
    deviceMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(deviceMaster, 0);
    ASSERT_EQ(grantpt(deviceMaster), 0);
    ASSERT_EQ(unlockpt(deviceMaster), 0);
    devicePath = ptsname(deviceMaster);
    int keep = open(devicePath.c_str(), O_RDWR | O_NOCTTY);  // keeps the line up between opens
    ASSERT_GE(keep, 0);
    start({"--device", devicePath, "--baud", "2400", "--data-bits", "7", "--parity", "even", "--stop-bits", "2",
           "--frozen", "--no-pacing"});
    struct termios t;
    ASSERT_EQ(tcgetattr(keep, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B2400);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    // Data bits and parity cannot be checked here: Linux forces CS8 without parity on a
    // pseudo-terminal whatever is asked.
    Bytes z = bytes_of_hex("3A 30 33 5A 04 05");
    send(z);
    EXPECT_EQ(hex_of(read_reply()), hex_of(expected_reply(z)));
    EXPECT_EQ(stop(), 0);
    close(keep);
}

TEST_F(SimLine, SeedSeedsTheFaultsWhereverItStands)
{
    auto lost = [&](const std::vector<std::string> &args) {
        std::vector<std::string> all = {"--frozen", "--no-pacing", "--reply-delay", "0"};
        all.insert(all.end(), args.begin(), args.end());
        start(all);
        std::string pattern;
        for (int i = 0; i < 12; i++) {
            send(bytes_of_hex("3A 30 33 5A 04 05"));
            // Each request ends in a fault line (lost) or a tx line (answered).
            size_t seen = 0;
            double deadline = now_s() + 10;
            while (now_s() < deadline) {
                std::vector<TraceEvent> ends = sim.trace();
                ends.erase(std::remove_if(ends.begin(), ends.end(),
                                          [](const TraceEvent &e) { return e.event != "fault" && e.event != "tx"; }),
                           ends.end());
                seen = ends.size();
                if (seen > (size_t)i) {
                    pattern += ends[(size_t)i].event == "fault" ? 'L' : '-';
                    break;
                }
                pause_ms(5);
            }
            EXPECT_GT(seen, (size_t)i) << "request " << i;
            read_for(0.01);
        }
        EXPECT_EQ(stop(), 0);
        close(fd);
        fd = -1;
        return pattern;
    };
    std::string seedFirst = lost({"--seed", "9", "--fault", "lost:0.5"});
    EXPECT_EQ(lost({"--fault", "lost:0.5", "--seed", "9"}), seedFirst);
    EXPECT_NE(lost({"--fault", "lost:0.5", "--seed", "1"}), seedFirst) << "the seed decides";
}

TEST(SimCommandLine, VersionHelpAndReplyFor)
{
    // The version from the one place it is written, and a build date as __DATE__ gives it.
    EXPECT_TRUE(std::regex_match(run_output({"--version"}),
                                 std::regex("ventra-sim " VENTRA_VERSION ", built [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\n")))
        << run_output({"--version"});
    std::string help = run_output({"--help"});
    for (const char *option : {"--pty", "--link", "--device", "--baud", "--data-bits", "--parity", "--stop-bits",
                               "--no-pacing", "--reply-delay", "--seed", "--frozen", "--fault", "--fault-address",
                               "--fault-command", "--trace", "--reply-for", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    for (int k = 0; k < SIMF_KINDS; k++)
        EXPECT_NE(help.find(std::string("\n  ") + simf_kind_name(k) + " "), std::string::npos) << simf_kind_name(k);
    EXPECT_EQ(run_output({"--seed", "1", "--reply-for", "3A30335A0405"}),
              run_output({"--frozen", "--seed", "1", "--reply-for", "3A 30 33 5A 04 05"}));
    EXPECT_EQ(run_output({"--reply-for", "3A 30 33 5A 04 06"}), "") << "bad check byte: no reply";
    std::string two = run_output({"--reply-for", "3A30335A0405 3A30335204 0D"});
    EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 2);
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: sim_line_test PATH-TO-ventra-sim\n");
        return 2;
    }
    simPath = argv[1];
    signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
