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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "sim/sim_fault.h"
#include "sim_process.h"
#include "tests/sim/sim_requests.h"
#include "shell/version.h"

namespace {

// main sets this from its first argument before the tests run; run_output, run_sim and the
// fixtures read it, so no code that runs before main may use it.
std::string simPath;

// The monotonic clock does not move when the time of day is set, so the deadlines built on it keep
// their length.
double now_s()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// tv_nsec has to stay below 1e9, hence the split: 1500 ms becomes 1 s and 500000000 ns. A signal
// can end the sleep early, so the waiting loops check their condition again after it.
void pause_ms(int ms)
{
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000};
    nanosleep(&t, nullptr);
}

// Runs ventra-sim with arguments and returns what it printed on stdout.
std::string run_output(const std::vector<std::string> &args)
{
    std::string command = "'" + simPath + "'";
    // The quotes keep the blanks of an argument such as 3A 30 33 5A 04 05 within one shell word.
    // An argument must not hold a single quote of its own.
    for (const std::string &a : args) command += " '" + a + "'";
    // NOLINTNEXTLINE(cert-env33-c): the test's own simulator and arguments, each quoted
    FILE *p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // The exit status is dropped and stderr is not captured, so callers judge by the stdout text
    // alone. Use run_sim where either of them matters.
    pclose(p);
    return out;
}

// A file that does not exist reads as an empty string. run_sim counts on that while the child has
// not yet created its output file.
std::string text_of(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// ventra-sim run directly, for what SimProcess does not give: its stderr, and its peak
// memory from wait4.
struct SimRun {
    int status = -1;  // exit status; -1: killed at the deadline (it hung)
    std::string out, err;
    // Kilobytes, as Linux reports ru_maxrss; filled from the wait4 call that reaps the child, and
    // 0 when fork failed.
    long maxRssKb = 0;
};

// Runs ventra-sim with args in dir; once it prints its "PTY" line, whileUp gets the line's
// path and then the simulator gets SIGTERM. Killed if it has not ended within 60 s.
SimRun run_sim(const std::vector<std::string> &args, const std::string &dir,
               const std::function<void(const std::string &)> &whileUp = nullptr)
{
    SimRun run;
    // Files instead of pipes: the simulator cannot block on a full pipe, and the parent can read
    // the output again from the start on each turn. Both are unlinked at the end so that the
    // fixture's rmdir finds the directory empty.
    std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
    // Built before the fork, so the child needs no allocation between fork and execv. The pointers
    // lead into simPath and args, which outlive the call, and the closing null ends the list for
    // execv.
    std::vector<char *> argv = {const_cast<char *>(simPath.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit, not exit: the child must not run the test program's exit handlers or flush its
        // copied stdio buffers. A 126 or 127 reaches the caller as run.status and points to a
        // failed setup or a failed execv.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(simPath.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) return run;
    double deadline = now_s() + 60;
    int status = 0;
    struct rusage usage = {};
    bool served = false;
    for (;;) {
        // WNOHANG keeps the loop free to watch the output and the deadline. A simulator that
        // refuses its arguments ends here, without whileUp being called.
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        std::string out = text_of(outPath);
        // Waiting for the line feed keeps a half-written path from being used. For "PTY
        // /dev/pts/3" and its line feed at index 14, substr(4, 10) gives /dev/pts/3. served limits
        // this to one call.
        if (!served && whileUp && out.rfind("PTY ", 0) == 0 && out.find('\n') != std::string::npos) {
            served = true;
            // A failed ASSERT inside whileUp returns from the callback alone, so SIGTERM is still
            // sent and the child is still reaped. The time spent here counts towards the 60 s, but
            // is checked after the callback returns.
            whileUp(out.substr(4, out.find('\n') - 4));
            kill(pid, SIGTERM);
        }
        if (now_s() > deadline) {
            kill(pid, SIGKILL);
            // Blocking is fine here, since SIGKILL cannot be caught; the wait reaps the child and
            // still collects its memory use.
            wait4(pid, &status, 0, &usage);
            status = -1;
            break;
        }
        pause_ms(5);
    }
    // A process ended by a signal gives -1 as well, so a status of 0 means that the simulator
    // handled SIGTERM and exited by itself.
    run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = text_of(outPath);
    run.err = text_of(errPath);
    run.maxRssKb = usage.ru_maxrss;
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

// Fixture for one simulator and the tester's end of its line. start runs the program and opens the
// line, send and read_reply exchange frames over fd, and the trace tells what the simulator made
// of them. An ASSERT that fails in a helper leaves that helper, not the test.
class SimLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/ventra-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        linkPath = dir + "/line";
    }

    void TearDown() override
    {
        // The directory goes last because rmdir needs it empty. The link may be gone already when
        // a test has stopped the simulator itself; the failing unlink is then ignored.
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
            // Ownership moves to fd, so TearDown closes the descriptor once, and send and the read
            // methods work on the master just as they do on a pseudo-terminal's slave.
            fd = deviceMaster;
            deviceMaster = -1;
            return;
        }
        ASSERT_EQ(sim.ready_line().rfind("PTY /dev/", 0), 0u) << sim.ready_line();
        // readlink writes no terminating zero. The zeroed array and the size less one make sure
        // there is one.
        char target[256] = {0};
        ASSERT_GT(readlink(linkPath.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(sim.pty(), target);
        open_line();
    }

    void open_line()
    {
        // O_NOCTTY keeps the line from becoming the test's controlling terminal, where a hang-up
        // would raise SIGHUP. O_NONBLOCK lets send and the readers return to their loops instead
        // of waiting in the kernel.
        fd = open(linkPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << strerror(errno);
        struct termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        // Without raw mode the terminal would echo replies back to the simulator, translate CR and
        // LF, and take the 0x04 that ends a frame as end of file.
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    }

    // SIGTERM, then the exit status (-1 when it had to be killed).
    int stop()
    {
        return sim.stop();
    }

    // A non-blocking write may take part of the frame, or nothing while the buffer is full. done
    // marks where the next attempt goes on, so no byte is sent twice or left out.
    void send(const Bytes &b) const
    {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = write(fd, b.data() + done, b.size() - done);
            if (n > 0)
                done += (size_t)n;
            else
                pause_ms(1);
        }
    }

    // Bytes until an EOT and one more byte, or until the deadline.
    Bytes read_reply(double seconds = 10)
    {
        Bytes got;
        double deadline = now_s() + seconds;
        for (;;) {
            auto eot = std::find(got.begin(), got.end(), 0x04);
            // The byte after the first EOT is the check byte, and it completes the frame even if
            // it is 0x04 itself. In a 24-byte reply the EOT has index 22, so the size becomes 22 +
            // 2 = 24.
            if (eot != got.end() && eot + 1 != got.end()) {
                got.resize((size_t)(eot - got.begin()) + 2);
                return got;
            }
            // A reply that stays incomplete is returned as far as it came, possibly empty, so the
            // caller's comparison shows what did arrive.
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
        // Takes no notice of frames and uses up the whole time even when nothing comes. That suits
        // a stream without an EOT, and draining the line between requests.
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

    std::string trace()
    {
        return sim.trace_text();
    }

    // Searches the whole trace from its start on each turn, so an earlier line with the same text
    // satisfies it at once. Give text that sets the awaited event apart, such as its len= value.
    bool trace_has(const std::string &text, double seconds = 10)
    {
        double deadline = now_s() + seconds;
        while (trace().find(text) == std::string::npos) {
            if (now_s() > deadline) return false;
            pause_ms(10);
        }
        return true;
    }

    // --frozen and a fixed seed make the reply repeatable. Several tests start their simulator
    // without --seed and still compare with this, so they count on the default giving the same
    // replies.
    Bytes expected_reply(const Bytes &frame)
    {
        return sim_reply_for(simPath, {"--frozen", "--seed", "1"}, frame);
    }

    SimProcess sim;
    std::string dir, linkPath, devicePath;
    // Set by a test before start to choose the serial-device mode; -1 means a pseudo-terminal.
    int deviceMaster = -1;
    // The tester's end of the line. A test that closes it must set it back to -1, or TearDown
    // would close that number a second time.
    int fd = -1;
};

TEST_F(SimLine, WorkedExamplesGetTheRepliesReplyForPrints)
{
    start({"--frozen", "--seed", "1"});
    Bytes v = request(3, 'V', eight_groups(0));
    // Pins the request builder to known bytes before anything relies on it. The bytes up to the
    // EOT add up to 693 hex, and the check byte 6D brings that to 700 hex, a multiple of 80 hex.
    ASSERT_EQ(hex_of(v), "3A 30 33 56 20 30 30 30 20 30 30 31 20 30 30 32 20 30 30 33 20 30 30 34 20 30 30 35 "
                         "20 30 30 36 20 30 30 37 04 6D");
    // One running simulator answers these frames in turn, while each expected reply is asked for
    // separately. The match therefore also shows that the earlier requests did not change the
    // later replies.
    for (const Bytes &frame : {v, bytes_of_hex("3A 30 33 5A 04 05"), request(3, 'V', eight_groups(0), 0x20),
                               request(13, 'S', "06", '!'), request(7, 'Y', " 05")}) {
        Bytes expected = expected_reply(frame);
        // Without this, an empty expectation would equal a reply that never came.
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
    // Taken before the send, because the bound below counts the request's own time on the wire
    // too.
    double t0 = now_s();
    send(v);
    Bytes reply = read_reply();
    double elapsed = now_s() - t0;
    ASSERT_EQ(reply.size(), 105u);
    // Request and reply both on the wire at 10 bits per byte; the reply delay comes on top.
    double wire = (double)(v.size() + reply.size()) * 10 / 9600;
    // 38 + 105 bytes at 10 bits are 1430 bits, about 0.149 s at 9600 baud, so the test asks for at
    // least 0.1415 s. A slow machine only adds to the time and cannot fail it.
    EXPECT_GE(elapsed, wire * 0.95) << "elapsed " << elapsed;
    EXPECT_TRUE(trace_has(" tx addr=03 cmd=V len=105 hex=3A 30 33 56"));
}

TEST_F(SimLine, BadCheckByteGetsNoReplyAndADropLine)
{
    start({"--frozen", "--no-pacing"});
    Bytes bad = request(3, 'V', eight_groups(0));
    // A nonzero mask is sure to change the byte: 6D becomes 7C. The rest of the frame stays valid,
    // so the check byte alone causes the drop.
    bad.back() ^= 0x11;
    send(bad);
    ASSERT_TRUE(trace_has(" drop addr=03 cmd=V seq=- check=bad len=38 hex=3A 30 33 56"));
    Bytes z = bytes_of_hex("3A 30 33 5A 04 05");
    send(z);
    EXPECT_EQ(hex_of(read_reply()), hex_of(expected_reply(z))) << "the first bytes are the Z reply";
    // The summary is looked for after the simulator has ended, so stop comes before the trace is
    // read. The bad frame counts under bad and not under requests, which stays at 1.
    EXPECT_EQ(stop(), 0);
    EXPECT_NE(trace().find(" summary requests=1 V=0 T=0 S=0 Z=1 "), std::string::npos) << trace();
    EXPECT_NE(trace().find(" bad=1 noise=0 faults=0"), std::string::npos) << trace();
}

TEST_F(SimLine, FrameSplitAtEveryBytePositionIsAnswered)
{
    start({"--frozen", "--no-pacing", "--reply-delay", "0"});
    Bytes v = request(3, 'V', eight_groups(2), 0x41);
    Bytes expected = expected_reply(v);
    // Cuts run from 1 to 37 of the 38 bytes, so neither part is empty. The 2 ms pause lets the
    // first part arrive alone, yet is far from the silence that turns an unfinished frame into
    // noise.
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
    // Six bytes outside a frame, then 12 bytes of a V request, then a whole Z request. The trace
    // must show two separate noise lines, of 6 and 12 bytes, since the ":" of the V request starts
    // a frame of its own.
    Bytes junk = {'x', 0xFF, 0x80, '\r', '\n', 0x00};
    junk.insert(junk.end(), v.begin(), v.begin() + 12);  // cut short by the next ":"
    junk.insert(junk.end(), z.begin(), z.end());
    send(junk);
    EXPECT_EQ(hex_of(read_reply()), hex_of(expected_reply(z)));
    EXPECT_TRUE(trace_has(" noise len=6 hex=78 FF 80 0D 0A 00"));
    EXPECT_TRUE(trace_has(" noise len=12 hex=3A 30 33 56"));
    // A frame cut short with the line going quiet afterwards.
    send(Bytes(v.begin(), v.begin() + 20));
    // Nothing follows these 20 bytes, so silence has to end the frame. The wait must come before
    // the next send, whose ":" would otherwise cut the frame short as in the case above.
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
    // The test's one descriptor on the line goes away between two requests; the second reply shows
    // that the simulator went on serving.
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
            // A hang-up can show as POLLHUP, as end of file or as EIO, depending on when the poll
            // and the read meet it. Reading on each turn also removes bytes that arrived before
            // it.
            hungUp = (p.revents & POLLHUP) || n == 0 || (n < 0 && errno == EIO);
        }
    }
    EXPECT_TRUE(hungUp);
    EXPECT_TRUE(trace_has(" fault kind=hangup addr=03 cmd=Z"));
    // Opening has to wait for this note, because the line is down until then. open_line goes
    // through the link, so it works even if the line returns under another path. The V request is
    // outside the fault's command filter and gets its normal reply.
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
    // 1500 bytes are far more than the 105 of a normal V reply. read_reply is no use here: the
    // flood holds no EOT, so it would wait out its deadline.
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
        // Flood bytes still in the buffers come ahead of the Z reply, so the end of the tail is
        // compared and not its start.
        if (tail.size() >= expected.size() && Bytes(tail.end() - (long)expected.size(), tail.end()) == expected) break;
    }
    // Must be fatal: with a shorter tail the iterator arithmetic below would step back past the
    // beginning.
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
    // lstat looks at the link itself. stat would follow it and could fail merely because the
    // terminal behind it is gone, even with the link still there.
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
    // The slave cannot be opened until it is unlocked, so grantpt and unlockpt come before the
    // open below.
    ASSERT_EQ(grantpt(deviceMaster), 0);
    ASSERT_EQ(unlockpt(deviceMaster), 0);
    devicePath = ptsname(deviceMaster);
    int keep = open(devicePath.c_str(), O_RDWR | O_NOCTTY);  // keeps the line up between opens
    ASSERT_GE(keep, 0);
    start({"--device", devicePath, "--baud", "2400", "--data-bits", "7", "--parity", "even", "--stop-bits", "2",
           "--frozen", "--no-pacing"});
    struct termios t;
    // The settings belong to the terminal and not to a descriptor, so keep sees what the simulator
    // set through its own open.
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
    // Runs one simulator from start to stop with 12 equal requests and returns their outcomes as a
    // string, L for lost and - for answered. Each request's outcome is awaited before the next is
    // sent, so entry i of the filtered trace belongs to request i.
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
            // Takes the reply off the line, if there was one, so that replies do not pile up over
            // the run.
            read_for(0.01);
        }
        EXPECT_EQ(stop(), 0);
        close(fd);
        fd = -1;
        return pattern;
    };
    std::string seedFirst = lost({"--seed", "9", "--fault", "lost:0.5"});
    EXPECT_EQ(lost({"--fault", "lost:0.5", "--seed", "9"}), seedFirst);
    // Twelve outcomes allow 4096 patterns, so two seeds are unlikely to agree by chance. As the
    // seeds are fixed, the result does not vary from run to run.
    EXPECT_NE(lost({"--fault", "lost:0.5", "--seed", "1"}), seedFirst) << "the seed decides";
}

// __DATE__ pads a day below 10 with a blank, which is why the first place of the day may be a
// blank or a digit in the pattern.
TEST(SimCommandLine, VersionHelpAndReplyFor)
{
    // The version from the one place it is written, and a build date as __DATE__ gives it.
    EXPECT_TRUE(std::regex_match(run_output({"--version"}), std::regex("ventra-sim " VENTRA_VERSION
                                                                       ", built [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\n")))
        << run_output({"--version"});
    std::string help = run_output({"--help"});
    for (const char *option : {"--pty", "--link", "--device", "--baud", "--data-bits", "--parity", "--stop-bits",
                               "--match-settings", "--no-pacing", "--reply-delay", "--seed", "--frozen", "--fault",
                               "--fault-address", "--fault-command", "--trace", "--reply-for", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The line feed, the indent and the blank after the name tie the match to the start of a help
    // line; the bare name could also turn up inside other text.
    for (int k = 0; k < SIMF_KINDS; k++)
        EXPECT_NE(help.find(std::string("\n  ") + simf_kind_name(k) + " "), std::string::npos) << simf_kind_name(k);
    // Blanks between the hex digits make no difference, and --reply-for gives the same reply with
    // or without --frozen.
    EXPECT_EQ(run_output({"--seed", "1", "--reply-for", "3A30335A0405"}),
              run_output({"--frozen", "--seed", "1", "--reply-for", "3A 30 33 5A 04 05"}));
    EXPECT_EQ(run_output({"--reply-for", "3A 30 33 5A 04 06"}), "") << "bad check byte: no reply";
    // Two requests in one argument, the second with a blank inside it, so blanks do not separate
    // frames. Each reply takes one line, hence two line feeds.
    std::string two = run_output({"--reply-for", "3A30335A0405 3A30335204 0D"});
    EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 2);
}

// --list-faults: the kinds of the fault table, each once, in the table's order (the order of
// the draws), one a line with the name as its first word and the kind's help after a blank.
TEST(SimCommandLine, ListFaultsNamesTheKindsOfTheTable)
{
    std::istringstream lines(run_output({"--list-faults"}));
    std::string line;
    int32_t k = 0;
    while (std::getline(lines, line)) {
        // Fatal, so that an extra line cannot lead to a table lookup with k out of range.
        ASSERT_LT(k, SIMF_KINDS) << "a line past the table's kinds: " << line;
        std::string name = line.substr(0, line.find(' '));
        EXPECT_EQ(name, simf_kind_name(k)) << "line " << k + 1;
        EXPECT_EQ(simf_kind_of(name.c_str(), (int32_t)name.size()), k) << name;
        std::string help = simf_kind_help(k);
        // A kind's help may run over several lines, while the list keeps one line per kind; its
        // line feeds become blanks before the comparison.
        std::replace(help.begin(), help.end(), '\n', ' ');
        EXPECT_EQ(line, help.empty() ? name : name + " " + help);
        k++;
    }
    EXPECT_EQ(k, SIMF_KINDS) << "every kind of the table, one a line";
    EXPECT_NE(run_output({"--help"}).find("--list-faults"), std::string::npos);
}

// Fixture for tests that hand files to the simulator. The helpers get their paths from path_of,
// which records each name so that TearDown can empty the directory and remove it.
class SimFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ventra-sim-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        for (const std::string &name : made) {
            std::string path = dir + "/" + name;
            // rmdir fails on anything but a directory, and unlink then takes the files and FIFOs.
            // A folder has to be empty by now to be removed.
            if (rmdir(path.c_str()) != 0) unlink(path.c_str());
        }
        rmdir(dir.c_str());
    }
    std::string path_of(const std::string &name)
    {
        made.push_back(name);
        return dir + "/" + name;
    }
    std::string file(const std::string &name, const std::string &content)
    {
        std::string path = path_of(name);
        // The temporary stream closes at the end of the statement, so the content is in the file
        // before the path is handed out.
        std::ofstream(path) << content;
        return path;
    }
    std::string fifo(const std::string &name)
    {
        std::string path = path_of(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    std::string folder(const std::string &name)
    {
        std::string path = path_of(name);
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        return path;
    }
    // A file of size bytes, holes (zero bytes) but for head at its start and tail at its end.
    std::string sparse(const std::string &name, off_t size, const std::string &head, const std::string &tail)
    {
        std::string path = path_of(name);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        // Extending the file this way leaves a hole that reads as zeros without filling the disk.
        // The tail then ends exactly at size, and head and tail together must fit into it.
        EXPECT_EQ(ftruncate(fd, size), 0);
        EXPECT_EQ(pwrite(fd, head.data(), head.size(), 0), (ssize_t)head.size());
        EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), size - (off_t)tail.size()), (ssize_t)tail.size());
        close(fd);
        return path;
    }

    std::string dir;
    std::vector<std::string> made;
};

// Two trace lines, a request and its reply. The request needs at least four bytes, as its address
// and letter are taken from bytes 1 to 3. The tx line says addr=00 cmd=Z for any request, so a
// replay that serves a P exchange built here does not depend on those fields.
std::string recorded_exchange(const Bytes &request, const Bytes &reply)
{
    return "0.1 rx addr=" + std::string(1, (char)request[1]) + std::string(1, (char)request[2]) +
           " cmd=" + std::string(1, (char)request[3]) + " seq=- check=ok len=" + std::to_string(request.size()) +
           " hex=" + hex_of(request) + "\n0.2 tx addr=00 cmd=Z len=" + std::to_string(reply.size()) +
           " hex=" + hex_of(reply) + "\n";
}

// Every bad value and every file that cannot serve: refused with its reason and the exit
// status of its kind, before any line is made; nothing hangs (a FIFO is never waited on).
TEST_F(SimFiles, BadValuesAndFilesAreRefusedWithTheirReason)
{
    std::string aFile = file("a-file", "keep me\n");
    std::string aFolder = folder("a-folder");
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang until the
    // deadline in run_sim.
    std::string aFifo = fifo("a-fifo");
    std::string empty = file("empty.log", "");
    // The literal is split because a hex escape takes every hex digit that follows: joined, the E
    // of ELF would become part of \x7f.
    std::string junk = file("junk.log", "\x7f"
                                        "ELF\x02\n\x01\x02 junk\n");
    std::string noExchange = file("no-exchange.log", "0.000000 note start path=/dev/pts/3\n\x01\x02 junk\n");
    std::string open = file("open.log", "0.000000 note start path=/dev/pts/3\n0.1 rx addr=03 cmd=Z seq=- check=ok "
                                        "len=6 hex=3A 30 33 5A 04 05\n0.2 rx cut\n0.3 rx cut\n");
    // One byte more than 256 * 1024 * 1024, the smallest size that is over the limit.
    std::string huge = sparse("huge.log", (off_t)256 * 1024 * 1024 + 1, "", "\n");
    // message leaves out the program's prefix. Status 2 stands for refused arguments and captures,
    // 1 for a link that cannot be made. args needs at least two entries, since the failure text
    // prints the first two.
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int status;
    } cases[] = {
        {{"--fault-address", "20"}, "--fault-address takes addresses 0 to 19 such as 3,13: 20", 2},
        {{"--fault-address", "3,99"}, "--fault-address takes addresses 0 to 19 such as 3,13: 3,99", 2},
        {{"--fault-address", "-1"}, "--fault-address takes addresses 0 to 19 such as 3,13: -1", 2},
        {{"--fault-address", ""}, "--fault-address takes addresses 0 to 19 such as 3,13: ", 2},
        {{"--fault-command", "X"}, "--fault-command takes request letters (V T S Z P L R M F Y O) such as VZ: X", 2},
        {{"--fault-command", "vz"}, "--fault-command takes request letters (V T S Z P L R M F Y O) such as VZ: vz", 2},
        {{"--fault-command", "VZ?"},
         "--fault-command takes request letters (V T S Z P L R M F Y O) such as VZ: VZ?",
         2},
        {{"--replay", aFifo},
         "--replay: " + aFifo + ": a FIFO or pipe, not a capture file (save the capture to a file)",
         2},
        {{"--replay", aFolder}, "--replay: " + aFolder + ": a directory, not a capture file", 2},
        {{"--replay", "/dev/zero"}, "--replay: /dev/zero: a character device, not a capture file", 2},
        {{"--replay", dir + "/none"}, "--replay: " + dir + "/none: No such file or directory", 2},
        {{"--replay", empty}, "--replay: " + empty + ": the file is empty", 2},
        {{"--replay", junk}, "--replay: " + junk + ": no trace line in 2 lines (line 1 is not one)", 2},
        {{"--replay", noExchange},
         "--replay: " + noExchange + ": no request with its outcome in 2 lines (line 2 is not a trace line)",
         2},
        {{"--replay", open},
         "--replay: " + open +
             ": no request with its outcome in 4 lines (the request at line 2 has none; 2 lines are not trace lines, "
             "the first is line 3)",
         2},
        {{"--replay", huge}, "--replay: " + huge + ": larger than 256 MB, not a capture", 2},
        {{"--link", aFile},
         "cannot make the link: " + aFile + ": a file is there (only a symbolic link is replaced)",
         1},
        {{"--link", aFolder},
         "cannot make the link: " + aFolder + ": a folder is there (only a symbolic link is replaced)",
         1},
        {{"--link", aFifo},
         "cannot make the link: " + aFifo + ": a FIFO is there (only a symbolic link is replaced)",
         1},
        {{"--match-settings", "--device", "/dev/ttyS0"},
         "--match-settings works on a pseudo-terminal: a serial device's own line does it",
         2},
        {{"--match-settings", "--monitor", "/dev/ttyS0"},
         "--match-settings works on a pseudo-terminal: a serial device's own line does it",
         2},
        {{"--link", dir + "/none/line"}, "cannot make the link: " + dir + "/none/line: No such file or directory", 1},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--trace", "/dev/null"});
        // No callback is given: a case that was wrongly accepted would keep serving until the 60 s
        // deadline and then fail with status -1.
        SimRun run = run_sim(args, dir);
        std::string what = c.args[0] + " " + c.args[1];
        EXPECT_EQ(run.status, c.status) << what;
        EXPECT_EQ(run.err, "ventra-sim: " + c.message + "\n") << what;
        EXPECT_EQ(run.out, "") << what << ": no line made";
    }
    EXPECT_EQ(text_of(aFile), "keep me\n") << "the file under --link is left as it was";
    struct stat st;
    ASSERT_EQ(lstat(aFifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(aFolder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// The peak memory allowed to a replay of a 250 MB capture: the capture is read as a
// stream. (Before, such a capture needed more than its own size.)
#if defined(__SANITIZE_ADDRESS__)
const long replayMemoryKb = 200 * 1024;  // the sanitizer's own shadow and quarantine
#else
// About a quarter of the 250 MB capture, so holding the file or its one long line in memory would
// go over it.
const long replayMemoryKb = 64 * 1024;
#endif

// A capture of 250 MB, its exchanges at both ends and one endless-looking line of zero
// bytes between (a sparse file: nothing on disk): read to its end, within bounded memory,
// and both ends are served; the line it could not use is named by its number.
TEST_F(SimFiles, ReplayOfALargeCaptureInBoundedMemory)
{
    Bytes z = request(3, 'Z', ""), p = request(3, 'P', "01");
    Bytes zReply = bytes_of_hex("3A 30 33 5A 31 36 31 31 31 31 31 31 32 31 31 31 31 31 31 31 31 31 04 0D");
    Bytes pReply = request(3, 'P', " 12345678");
    std::string head = "0.000000 note start path=/dev/pts/3 baud=9600\n" + recorded_exchange(z, zReply);
    // The leading line feed ends the run of zero bytes. The file thus has six lines: the note, the
    // Z exchange on 2 and 3, the zeros on 4 and the P exchange on 5 and 6, which is where
    // first-skipped=4 comes from.
    std::string tail = "\n" + recorded_exchange(p, pReply);
    std::string capture = sparse("large.log", (off_t)250 * 1024 * 1024, head, tail);
    std::string tracePath = path_of("trace");
    Bytes zGot, pGot;
    SimRun run = run_sim({"--replay", capture, "--no-pacing", "--trace", tracePath}, dir, [&](const std::string &pty) {
        int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        struct termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
        // P is asked for first although it was recorded last, so its reply shows that the file was
        // read to the end and that requests need not follow the recorded order.
        for (auto want : {std::make_pair(&p, &pGot), std::make_pair(&z, &zGot)}) {
            ASSERT_EQ(write(fd, want.first->data(), want.first->size()), (ssize_t)want.first->size());
            double deadline = now_s() + 10;
            // The recorded lengths are known, so the loop stops at the last expected byte; the
            // deadline covers a reply that stays short.
            while (want.second->size() < (want.first == &p ? pReply.size() : zReply.size()) && now_s() < deadline) {
                struct pollfd q = {fd, POLLIN, 0};
                uint8_t b[64];
                ssize_t n = poll(&q, 1, 20) > 0 ? read(fd, b, sizeof b) : 0;
                if (n > 0) want.second->insert(want.second->end(), b, b + n);
            }
        }
        close(fd);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(hex_of(pGot), hex_of(pReply)) << "the exchange at the end of the file";
    EXPECT_EQ(hex_of(zGot), hex_of(zReply)) << "the exchange at its start";
    std::string trace = text_of(tracePath);
    EXPECT_NE(trace.find(" exchanges=2 requests=2 skipped=1 first-skipped=4\n"), std::string::npos) << trace;
    EXPECT_LT(run.maxRssKb, replayMemoryKb);
    printf("replay of a 250 MB capture: peak memory %ld kB\n", run.maxRssKb);

    // Nothing but zero bytes, no line feed: one line, never held whole.
    std::string zeros = sparse("zeros.log", (off_t)250 * 1024 * 1024, "", std::string(1, '\0'));
    SimRun endless = run_sim({"--replay", zeros, "--trace", "/dev/null"}, dir);
    EXPECT_EQ(endless.status, 2);
    EXPECT_EQ(endless.err, "ventra-sim: --replay: " + zeros + ": no trace line in 1 lines (line 1 is not one)\n");
    EXPECT_LT(endless.maxRssKb, replayMemoryKb);
    printf("250 MB of zero bytes: peak memory %ld kB\n", endless.maxRssKb);
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv, so the first argument left is
    // the simulator's path.
    if (argc < 2) {
        fprintf(stderr, "usage: sim_line_test PATH-TO-ventra-sim\n");
        return 2;
    }
    simPath = argv[1];
    // A write to a pipe whose reader has gone then fails with an error instead of ending the test
    // program. An ignored signal stays ignored across execv, so the programs run by run_sim start
    // with it ignored too.
    signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
