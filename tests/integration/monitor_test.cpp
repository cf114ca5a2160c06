// ventra-sim --monitor on a real pseudo-terminal: the test writes an exchange stream, as a
// two-wire line carries it (requests and replies interleaved), into the master side in
// awkward pieces, with noise between frames, a reply with a bad check byte, a request left
// without reply for longer than the reply time-out and an R reply that reads like a
// request. The monitor's trace must hold the same request/reply pairs, in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_parser.h"
#include "sim/sim_model.h"
#include "sim_process.h"
#include "tests/sim/sim_requests.h"
#include "trace/capture.h"

namespace {

Bytes reply_to(const Bytes &request)
{
    SimRequest q;
    simp_reset();
    simp_decode(request.data(), (int32_t)request.size(), &q);
    uint8_t out[SIMM_REPLY_SIZE];
    SimmNote note;
    int32_t n = simm_answer(&q, out, sizeof out, &note);
    return Bytes(out, out + n);
}

void pause_ms(int ms)
{
    usleep((useconds_t)ms * 1000);
}

struct Exchange {
    Bytes request;
    int answered;
    Bytes reply;
};

// A pseudo-terminal of the test's own and ventra-sim monitoring it. Neither side is
// inherited by the monitor: it opens the line by its name, as on a real tap.
void monitor_a_new_line(int *master, int *slave, std::string *name, SimProcess *monitor)
{
    char path[128];
    ASSERT_EQ(openpty(master, slave, path, nullptr, nullptr), 0);
    fcntl(*master, F_SETFD, FD_CLOEXEC);
    fcntl(*slave, F_SETFD, FD_CLOEXEC);
    *name = path;
    ASSERT_EQ(monitor->start(VENTRA_SIM_PATH, {"--monitor", *name}), 1);
}

TEST(Monitor, HearsTheSamePairsOnAPseudoTerminal)
{
    simm_init(1);
    simm_set_frozen(1);
    Bytes v = request(3, 'V', payload_for('V', 4));
    Bytes z = request(13, 'Z', "", 0x22);
    Bytes r = request(3, 'R', "");
    Bytes m = request(3, 'M', payload_for('M', 1));
    Bytes s = request(3, 'S', payload_for('S', 2));
    Bytes badZ = reply_to(z);
    badZ.back() = (uint8_t)((badZ.back() + 1) & 0x7F);
    std::vector<Exchange> expected = {{v, 1, reply_to(v)}, {z, 1, badZ},        {r, 1, reply_to(r)},
                                      {m, 0, {}},          {s, 1, reply_to(s)}, {v, 1, reply_to(v)}};

    int master = -1, slave = -1;
    std::string name;
    SimProcess monitor;
    ASSERT_NO_FATAL_FAILURE(monitor_a_new_line(&master, &slave, &name, &monitor));

    // Pieces of 1, 2, 3, 5, 7 and 11 bytes, cycling, so that cuts fall everywhere: inside
    // the ":" and address, between EOT and check byte, inside fields.
    const size_t sizes[] = {1, 2, 3, 5, 7, 11};
    size_t next = 0;
    auto send = [&](const Bytes &bytes) {
        for (size_t at = 0; at < bytes.size();) {
            size_t n = std::min(sizes[next++ % 6], bytes.size() - at);
            ASSERT_EQ(write(master, bytes.data() + at, n), (ssize_t)n);
            at += n;
            pause_ms(2);
        }
    };
    send({'n', 'o', 0x04, 'i', 0xFE});  // noise before anything, an EOT in it
    for (size_t i = 0; i < expected.size(); i++) {
        send(expected[i].request);
        pause_ms(20);
        if (expected[i].answered)
            send(expected[i].reply);
        else
            pause_ms(1300);  // the master's reply time-out
        if (i == 2) send({'x', 'y', 'z'});
        pause_ms(20);
    }
    pause_ms(200);
    monitor.stop();
    close(master);
    close(slave);

    std::ifstream in(monitor.trace_path());
    std::stringstream all;
    all << in.rdbuf();
    std::string trace = all.str();
    CaprCapture capture;
    capr_read_text(trace.data(), trace.size(), &capture);
    EXPECT_EQ(capture.skipped, 0) << trace;
    ASSERT_EQ(capture.exchanges.size(), expected.size()) << trace;
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(hex_of(capture.exchanges[i].request), hex_of(expected[i].request)) << i;
        EXPECT_EQ(capture.exchanges[i].answered, expected[i].answered) << i;
        EXPECT_EQ(hex_of(capture.exchanges[i].reply), hex_of(expected[i].reply)) << i;
    }
    EXPECT_NE(trace.find(" note start monitor="), std::string::npos) << trace;
    EXPECT_NE(trace.find(" noise len=5 hex=6E 6F 04 69 FE\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" noise len=3 hex=78 79 7A\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" check=bad reply-ms="), std::string::npos) << trace;
    EXPECT_NE(trace.find(" timeout addr=03 cmd=M len=0"), std::string::npos) << trace;
    // The overall summary line, read by key: a new column brings a new key anywhere in it.
    size_t at = trace.find(" summary requests=");
    ASSERT_NE(at, std::string::npos) << trace;
    std::string overall = trace.substr(at, trace.find('\n', at) - at) + " ";
    for (const char *pair :
         {" requests=6 ", " V=2 ", " S=1 ", " Z=1 ", " R=1 ", " M=1 ", " replies=5 ", " timeouts=1 ", " check-bad=1 "})
        EXPECT_NE(overall.find(pair), std::string::npos) << pair << " in" << overall;
    EXPECT_NE(trace.find(" addr=13\n"), std::string::npos) << trace;
}

// Read-only: the monitor cannot put a byte on the line it listens to.
TEST(Monitor, NeverWrites)
{
    int master = -1, slave = -1;
    std::string name;
    SimProcess monitor;
    ASSERT_NO_FATAL_FAILURE(monitor_a_new_line(&master, &slave, &name, &monitor));
    // The descriptor it holds on the line was opened for reading only.
    int found = 0;
    std::string proc = "/proc/" + std::to_string(monitor.pid());
    for (int fd = 0; fd < 64; fd++) {
        char target[256];
        ssize_t n = readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (std::string(target) != name) continue;
        std::ifstream info(proc + "/fdinfo/" + std::to_string(fd));
        std::string key, flags;
        while (info >> key >> flags && key != "flags:") {}
        EXPECT_EQ(std::stoi(flags, nullptr, 8) & O_ACCMODE, O_RDONLY) << flags;
        found = 1;
    }
    EXPECT_EQ(found, 1);
    Bytes v = request(3, 'V', payload_for('V', 0));
    ASSERT_EQ(write(master, v.data(), v.size()), (ssize_t)v.size());
    pause_ms(200);
    fcntl(master, F_SETFL, O_NONBLOCK);
    uint8_t back[64];
    EXPECT_LE(read(master, back, sizeof back), 0);  // nothing came back: no echo, no reply
    monitor.stop();
    close(master);
    close(slave);
}

}  // namespace
