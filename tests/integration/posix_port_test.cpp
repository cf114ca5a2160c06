// The POSIX serial layer on real pseudo-terminals: the test holds the master side, the
// layer opens the slave side through a COM name mapped to it.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "link/link.h"
#include "operator_side.h"
#include "platform/platform.h"
#include "platform/posix/posix_ports.h"
#include "platform/posix/serial_posix.h"

namespace {

const int32_t kCom = 5;

double thread_cpu_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double wall_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

class PtyPort : public ::testing::Test {
protected:
    int master = -1;
    std::string slavePath;
    PlatHandle port = 0;
    bool portOpen = false;

    void SetUp() override
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slavePath = ptsname(master);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        ASSERT_EQ(posix_port_map(kCom, slavePath.c_str()), 1);
    }

    void TearDown() override
    {
        if (portOpen) plat_port_close(port);
        if (master >= 0) close(master);
        posix_port_map(kCom, nullptr);
    }

    void open_port()
    {
        ASSERT_EQ(plat_port_open("COM5", &port), 1);
        portOpen = true;
    }

    void open_configured(int32_t baud = 9600, int32_t dataBits = 8, int32_t parity = 0, int32_t stopBits = 1)
    {
        open_port();
        ASSERT_EQ(plat_port_configure(port, baud, dataBits, parity, stopBits), 1);
        ASSERT_EQ(plat_port_set_timeouts(port), 1);
    }

    // Up to count bytes from read, which returns what has arrived (<= 0 for none), waiting
    // up to a generous deadline for the rest.
    static std::string read_until(size_t count, const std::function<ssize_t(uint8_t *buffer, size_t size)> &read)
    {
        std::string got;
        double deadline = wall_ms() + 5000;
        while (got.size() < count && wall_ms() < deadline) {
            uint8_t buffer[512];
            ssize_t n = read(buffer, sizeof buffer);
            if (n > 0)
                got.append((const char *)buffer, (size_t)n);
            else
                usleep(1000);
        }
        return got;
    }

    // What the master has received: the bytes the port wrote.
    std::string master_read(size_t count) const
    {
        return read_until(count, [&](uint8_t *buffer, size_t size) { return read(master, buffer, size); });
    }

    // What the port delivers of the bytes the master wrote.
    std::string port_read(size_t count) const
    {
        return read_until(
            count, [&](uint8_t *buffer, size_t size) { return (ssize_t)plat_port_read(port, buffer, (int32_t)size); });
    }
};

// ---- Names and opening ---------------------------------------------------------------------

TEST(PosixPortNames, ComNumbersMapToTtySUnlessMapped)
{
    char path[POSIX_PORT_PATH_SIZE];
    ASSERT_EQ(posix_port_path(1, path, sizeof path), 1);
    EXPECT_STREQ(path, "/dev/ttyS0");
    ASSERT_EQ(posix_port_path(10, path, sizeof path), 1);
    EXPECT_STREQ(path, "/dev/ttyS9");

    ASSERT_EQ(posix_port_map(3, "/dev/ttyUSB0"), 1);
    posix_port_path(3, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyUSB0");
    ASSERT_EQ(posix_port_map(3, nullptr), 1);
    posix_port_path(3, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS2");

    EXPECT_EQ(posix_port_map(0, "/dev/null"), 0);
    EXPECT_EQ(posix_port_map(11, "/dev/null"), 0);
    EXPECT_EQ(posix_port_map(2, std::string(POSIX_PORT_PATH_SIZE, 'x').c_str()), 0);
    EXPECT_EQ(posix_port_path(0, path, sizeof path), 0);
    EXPECT_STREQ(path, "");
}

TEST_F(PtyPort, RefusesWhatIsNoPortOfOurs)
{
    struct Case {
        const char *name;
        const char *mappedTo;  // for COM7; nullptr leaves the default
    } cases[] = {
        {"COM7", "/nonexistent/ventra-port"},
        {"COM7", "/dev/null"},  // exists, but is no terminal
        {"COM0", nullptr},
        {"COM11", nullptr},
        {"COM", nullptr},
        {"LPT1", nullptr},
        {"COM5x", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + (c.mappedTo ? c.mappedTo : "default"));
        posix_port_map(7, c.mappedTo);
        PlatHandle handle = 12345;
        EXPECT_EQ(plat_port_open(c.name, &handle), 0);
        EXPECT_EQ(handle, 12345);
    }
    posix_port_map(7, nullptr);
}

TEST_F(PtyPort, OpensNonBlockingCloseOnExecAndExclusive)
{
    open_port();
    int fd = (int)port;
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    int exclusive = 0;
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);
    // The line is not made our controlling terminal.
    EXPECT_NE(tcgetsid(fd), getsid(0));
}

// A port that another program holds fails as a port that does not exist, even for a
// privileged opener that TIOCEXCL alone would let in; once it is let go, it opens.
TEST_F(PtyPort, HeldLineIsRefusedUntilReleased)
{
    enum Holder { EXCLUSIVE_OPEN, FLOCKED_OPEN, OUR_OWN_OPEN };
    for (Holder holder : {EXCLUSIVE_OPEN, FLOCKED_OPEN, OUR_OWN_OPEN}) {
        SCOPED_TRACE(holder);
        int held = -1;
        PlatHandle first = 0;
        if (holder == OUR_OWN_OPEN) {
            ASSERT_EQ(plat_port_open("COM5", &first), 1);
        } else {
            held = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(held, 0);
            if (holder == EXCLUSIVE_OPEN)
                ASSERT_EQ(ioctl(held, TIOCEXCL), 0);
            else
                ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        }
        PlatHandle second = 0;
        EXPECT_EQ(plat_port_open("COM5", &second), 0);

        if (holder == OUR_OWN_OPEN) {
            EXPECT_EQ(plat_port_close(first), 1);
        } else {
            ioctl(held, TIOCNXCL);
            close(held);
        }
        ASSERT_EQ(plat_port_open("COM5", &second), 1);
        EXPECT_EQ(plat_port_close(second), 1);
    }
}

// The exclusive mark outlives every descriptor of a pseudo-terminal whose master stays
// open (as ventra-sim's does). Whichever way a program lets the port go (closing it, ending
// without closing it, as the terminal program does, or either after its line went down),
// the next program opens it. Each holder is a child process; the test then looks at the mark
// itself and opens the port as the next program does.
TEST_F(PtyPort, TheNextProgramOpensThePortHoweverTheLastLetItGo)
{
    enum LetGo { CLOSED, ENDED_OPEN, CLOSED_WHILE_DOWN, ENDED_WHILE_DOWN };
    enum ChildStatus { CHILD_DONE = 0, CHILD_OPEN_FAILED = 10, CHILD_NO_HANGUP = 11, CHILD_NOT_DOWN = 12 };
    struct Case {
        LetGo how;
        const char *name;
    } cases[] = {
        {CLOSED, "closed"},
        {ENDED_OPEN, "ended with the port open"},
        {CLOSED_WHILE_DOWN, "closed after a hang-up"},
        {ENDED_WHILE_DOWN, "ended after a hang-up"},
    };
    auto marked = [&] {
        int probe = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) return errno == EBUSY;  // without the rights to pass the mark
        int exclusive = 0;
        ioctl(probe, TIOCGEXCL, &exclusive);
        close(probe);
        return exclusive != 0;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fflush(stdout);
        fflush(stderr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PlatHandle held = 0;
            if (plat_port_open("COM5", &held) != 1) _exit(CHILD_OPEN_FAILED);
            if (c.how == CLOSED_WHILE_DOWN || c.how == ENDED_WHILE_DOWN) {
                int own = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
                if (own < 0 || ioctl(own, TIOCVHANGUP) != 0) _exit(CHILD_NO_HANGUP);
                close(own);
                uint8_t byte;
                plat_port_read(held, &byte, 1);
                PosixLineState state = {0, 0, 0};
                if (serial_posix_line(held, &state) != 1 || state.down != 1) _exit(CHILD_NOT_DOWN);
            }
            if (c.how == CLOSED || c.how == CLOSED_WHILE_DOWN) {
                plat_port_close(held);
                _exit(CHILD_DONE);  // no exit handlers: the close alone took the mark off
            }
            exit(CHILD_DONE);  // the port still open, as the terminal program ends
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == CHILD_NO_HANGUP) {
            std::printf("[ SKIPPED  ] %s: TIOCVHANGUP refused here (needs CAP_SYS_ADMIN)\n", c.name);
            continue;
        }
        ASSERT_EQ(WEXITSTATUS(status), CHILD_DONE);
        EXPECT_FALSE(marked()) << "the exclusive mark was left on the line";
        PlatHandle next = 0;
        if (plat_port_open("COM5", &next) != 1) {
            char why[POSIX_PORT_PATH_SIZE + 80] = "";
            posix_port_open_error(why, sizeof why);
            ADD_FAILURE() << "the next program cannot open the port: " << why;
            continue;
        }
        EXPECT_TRUE(marked()) << "the port is ours alone again";
        EXPECT_EQ(plat_port_close(next), 1);
        EXPECT_FALSE(marked());
    }
}

// Lowering RTS waits until the request has left the port. A signal that cuts the wait
// short (EINTR) must not let RTS drop while the bytes are still leaving: the wait is taken
// up again. Another failure is not waited on for ever. The layer's drain and modem-line
// calls are replaced here by ones that record their order.
namespace turnaround {
std::string calls;
int interruptionsLeft = 0;
int failWith = 0;

int drain(int)
{
    if (interruptionsLeft > 0) {
        interruptionsLeft--;
        calls += "drain:EINTR ";
        errno = EINTR;
        return -1;
    }
    if (failWith != 0) {
        calls += "drain:failed ";
        errno = failWith;
        return -1;
    }
    calls += "drain ";
    return 0;
}

int modem_lines(int, unsigned long request, int bits)
{
    if (bits == TIOCM_RTS) calls += request == TIOCMBIC ? "RTS-off " : "RTS-on ";
    return 0;
}
}  // namespace turnaround

TEST_F(PtyPort, RtsDropsOnlyOnceTheDrainHasEndedThoughSignalsInterruptIt)
{
    struct Case {
        int interruptions;
        int failWith;
        const char *expected;
    } cases[] = {
        {0, 0, "drain RTS-off "},
        {1, 0, "drain:EINTR drain RTS-off "},
        {3, 0, "drain:EINTR drain:EINTR drain:EINTR drain RTS-off "},
        {1, EIO, "drain:EINTR drain:failed RTS-off "},
    };
    struct Restore {
        ~Restore()
        {
            serial_posix_use_line_calls(nullptr);
        }
    } restore;
    PosixLineCalls recorded = {turnaround::drain, turnaround::modem_lines};
    serial_posix_use_line_calls(&recorded);
    open_configured();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        turnaround::calls.clear();
        turnaround::interruptionsLeft = c.interruptions;
        turnaround::failWith = c.failWith;
        plat_port_set_rts(port, 1);
        for (char byte : std::string(":00V")) plat_port_write_byte(port, (uint8_t)byte);
        plat_port_set_rts(port, 0);
        EXPECT_EQ(turnaround::calls, std::string("RTS-on ") + c.expected);
        EXPECT_EQ(master_read(4), ":00V") << "the request went out before the drain";
    }
}

// ---- Line settings ----------------------------------------------------------------------------

// The master side reads the slave's settings back. A pseudo-terminal runs 8 bits without
// parity whatever it is asked, so data bits and PARENB tell nothing here; the rest does.
// With parity on, no INPCK, and IGNPAR, PARMRK and ISTRIP clear: a byte with a parity
// error arrives as it was received (as on Windows), not as a 0 or marked or dropped.
TEST_F(PtyPort, LineSettingsAreRawWithTheChosenRateStopBitsAndBytesAsReceived)
{
    struct Case {
        int32_t baud, dataBits, parity, stopBits;
        speed_t speed;
    } cases[] = {
        {9600, 8, 0, 1, B9600},
        {4800, 7, 2, 1, B4800},
        {2400, 8, 1, 2, B2400},
        {1200, 7, 0, 2, B1200},
    };
    open_port();
    // Start from a cooked line with flow control, as a terminal is left by a shell.
    struct termios cooked;
    ASSERT_EQ(tcgetattr(master, &cooked), 0);
    cooked.c_iflag |= IXON | IXOFF | ICRNL | ISTRIP | INPCK | IGNPAR | PARMRK;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag |= CRTSCTS;
    cooked.c_cflag &= ~(tcflag_t)CLOCAL;
    cooked.c_cc[VMIN] = 1;
    ASSERT_EQ(tcsetattr(master, TCSANOW, &cooked), 0);

    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " " + std::to_string(c.dataBits) + " parity " + std::to_string(c.parity) +
                     " stop " + std::to_string(c.stopBits));
        ASSERT_EQ(plat_port_configure(port, c.baud, c.dataBits, c.parity, c.stopBits), 1);
        ASSERT_EQ(plat_port_set_timeouts(port), 1);
        struct termios line;
        ASSERT_EQ(tcgetattr(master, &line), 0);
        EXPECT_EQ(cfgetospeed(&line), c.speed);
        EXPECT_EQ(cfgetispeed(&line), c.speed);
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.stopBits == 2);
        EXPECT_EQ((line.c_cflag & PARODD) != 0, c.parity == 1);
        EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), (tcflag_t)(CLOCAL | CREAD));
        EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(line.c_iflag & (INPCK | IGNPAR | PARMRK | ISTRIP), 0u);
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(line.c_cc[VMIN], 1);
        EXPECT_EQ(line.c_cc[VTIME], 0);
    }
}

TEST_F(PtyPort, RefusedSettingsLeaveThePreviousOnes)
{
    open_configured(2400, 8, 1, 2);
    EXPECT_EQ(plat_port_configure(port, 1234, 8, 0, 1), 0);
    EXPECT_EQ(plat_port_configure(port, 9600, 9, 0, 1), 0);
    struct termios line;
    ASSERT_EQ(tcgetattr(master, &line), 0);
    EXPECT_EQ(cfgetospeed(&line), (speed_t)B2400);
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);
    EXPECT_NE(line.c_cflag & PARODD, 0u);
}

// ---- Bytes ----------------------------------------------------------------------------------

TEST_F(PtyPort, EveryByteValuePassesBothWaysUnchanged)
{
    open_configured();
    std::string all;
    for (int v = 0; v < 256; v++) all.push_back((char)v);

    // The modem-line calls on a pseudo-terminal fail and must change nothing else.
    plat_port_raise_dtr(port);
    plat_port_raise_rts(port);
    plat_port_set_rts(port, 1);
    for (int v = 0; v < 256; v++) plat_port_write_byte(port, (uint8_t)v);
    plat_port_set_rts(port, 0);
    EXPECT_EQ(master_read(all.size()), all);

    ASSERT_EQ(write(master, all.data(), all.size()), (ssize_t)all.size());
    EXPECT_EQ(port_read(all.size()), all);
}

// The bytes of a request, written one at a time, are held and go out together: at the
// flush that ends the request, or before the port's next other call, in order.
TEST_F(PtyPort, WrittenBytesAreHeldUntilTheRequestEnds)
{
    open_configured();
    auto master_has_bytes = [&] {
        struct pollfd ask = {master, POLLIN, 0};
        return poll(&ask, 1, 50) > 0;
    };
    const std::string cases[] = {"flush", "rts", "read", "close"};
    for (const std::string &end : cases) {
        SCOPED_TRACE(end);
        for (char c : std::string(":03V 000 001")) plat_port_write_byte(port, (uint8_t)c);
        EXPECT_FALSE(master_has_bytes()) << "sent before the request ended";
        uint8_t buffer[8];
        if (end == "flush") plat_port_flush(port);
        if (end == "rts") plat_port_set_rts(port, 0);
        if (end == "read") plat_port_read(port, buffer, sizeof buffer);
        if (end == "close") {
            ASSERT_EQ(plat_port_close(port), 1);
            portOpen = false;
        }
        EXPECT_EQ(master_read(12), ":03V 000 001");
        if (end == "close") open_configured();
    }
}

TEST_F(PtyPort, ReadReturnsAtOnceWithWhatHasArrived)
{
    open_configured();
    uint8_t buffer[16];
    memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(plat_port_read(port, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(plat_port_read(port, buffer, 0), 0);

    ASSERT_EQ(write(master, "AB", 2), 2);
    std::string got = port_read(1);
    got += port_read(2 - got.size());
    EXPECT_EQ(got, "AB");
    EXPECT_EQ(plat_port_read(port, buffer, sizeof buffer), 0);
}

// One byte per call, as the port table asks: a burst longer than the layer's read-ahead
// comes out whole and in order, and bytes read ahead do not outlive a close.
TEST_F(PtyPort, OneByteReadsDeliverABurstInOrderAndNothingStaleAfterReopen)
{
    open_configured();
    std::string burst;
    for (int i = 0; i < 700; i++) burst.push_back((char)(i * 7));
    ASSERT_EQ(write(master, burst.data(), burst.size()), (ssize_t)burst.size());
    std::string got;
    double deadline = wall_ms() + 5000;
    while (got.size() < burst.size() && wall_ms() < deadline) {
        uint8_t byte;
        if (plat_port_read(port, &byte, 1) == 1)
            got.push_back((char)byte);
        else
            usleep(1000);
    }
    EXPECT_EQ(got, burst);

    // Leave bytes behind in the read-ahead, close, open again: only new bytes arrive.
    ASSERT_EQ(write(master, "OLD-BYTES", 9), 9);
    uint8_t first = 0;
    deadline = wall_ms() + 5000;
    while (plat_port_read(port, &first, 1) == 0 && wall_ms() < deadline) usleep(1000);
    ASSERT_EQ(first, 'O');
    ASSERT_EQ(plat_port_close(port), 1);
    portOpen = false;
    open_configured();
    uint8_t buffer[16];
    while (plat_port_read(port, buffer, sizeof buffer) > 0) {}
    ASSERT_EQ(write(master, "NEW", 3), 3);
    EXPECT_EQ(port_read(3), "NEW");
}

// With nobody reading, the line's buffer fills; a write then waits in poll() for the
// write time-out (10 ms per byte plus 1000 ms) and gives up, using next to no CPU.
TEST_F(PtyPort, WriteToAFullLineWaitsTheTimeOutWithoutSpinning)
{
    open_configured();
    char block[4096];
    memset(block, 'x', sizeof block);
    // Fill the line until it stays full: a moment after a write the kernel moves the bytes
    // on to the far side's buffer, which makes room again.
    for (int round = 0; round < 100; round++) {
        int wrote = 0;
        while (write((int)port, block, sizeof block) > 0) wrote++;
        ASSERT_EQ(errno, EAGAIN);
        if (wrote == 0 && round > 0) break;
        usleep(20000);
    }

    double wallStart = wall_ms(), cpuStart = thread_cpu_ms();
    plat_port_write_byte(port, 'y');
    plat_port_flush(port);
    double waited = wall_ms() - wallStart, cpu = thread_cpu_ms() - cpuStart;
    EXPECT_GE(waited, 1000.0);
    EXPECT_LT(cpu, waited / 10);
}

// The far side gone: reads are "no byte" at once, writes are dropped at once, and the
// core's read of the port delivers nothing. A read that waited or looped would hang here.
TEST_F(PtyPort, HungUpLineReadsAsNoByte)
{
    open_configured();
    ASSERT_EQ(write(master, "Z", 1), 1);
    EXPECT_EQ(port_read(1), "Z");
    close(master);
    master = -1;

    double cpuStart = thread_cpu_ms(), wallStart = wall_ms();
    uint8_t buffer[8];
    for (int i = 0; i < 1000; i++) ASSERT_EQ(plat_port_read(port, buffer, sizeof buffer), 0);
    for (int i = 0; i < 10; i++) plat_port_write_byte(port, 'q');
    plat_port_set_rts(port, 0);
    double wall = wall_ms() - wallStart;
    EXPECT_LT(thread_cpu_ms() - cpuStart, 500.0);
    EXPECT_LT(wall, 1000.0) << "a write to a hung-up line waited for its time-out";

    // Through the port table, as the poll cycle reads it.
    link_init();
    operator_side_init();
    irqc_init();
    com_init_table();
    portStates[0].isOpen = 1;
    portRecords[0].portHandle = port;
    uint8_t out = 0x55;
    EXPECT_EQ(com_read(1001, &out), 0);
    EXPECT_EQ(out, 0x55);
    irqc_close();
}

// What has arrived and not been read, in the driver and in the layer's read-ahead, is
// thrown away and counted; what arrives after it is read as usual.
TEST_F(PtyPort, DiscardThrowsAwayTheDriversInputAndTheReadAhead)
{
    open_configured();
    ASSERT_EQ(write(master, "abc", 3), 3);
    uint8_t first = 0;
    double deadline = wall_ms() + 5000;
    while (plat_port_read(port, &first, 1) == 0 && wall_ms() < deadline) usleep(1000);
    EXPECT_EQ(first, 'a');  // "bc" stay in the read-ahead
    ASSERT_EQ(write(master, "de", 2), 2);
    usleep(20000);  // the pseudo-terminal hands them over
    EXPECT_EQ(plat_port_discard_input(port), 4);
    uint8_t buffer[8];
    EXPECT_EQ(plat_port_read(port, buffer, sizeof buffer), 0);
    ASSERT_EQ(write(master, "f", 1), 1);
    EXPECT_EQ(port_read(1), "f");
    EXPECT_EQ(plat_port_discard_input(port), 0);
}

// A line that hangs up goes down at the first read that sees it: the descriptor's number
// stays the core's handle (kept by /dev/null), settings are refused, nothing waits. The
// reconnect opens the same path again no sooner than 500 ms later, with the settings the
// line had, onto the same number, and bytes flow again.
TEST_F(PtyPort, HungUpLineGoesDownAndReconnectBringsItBack)
{
    open_configured(2400, 8, 0, 2);
    int own = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);
    if (ioctl(own, TIOCVHANGUP) != 0) {
        close(own);
        GTEST_SKIP() << "TIOCVHANGUP refused here (needs CAP_SYS_ADMIN)";
    }
    close(own);
    PosixLineState before = {0, 0, 0};
    ASSERT_EQ(serial_posix_line(port, &before), 1);
    EXPECT_EQ(before.down, 0);

    uint8_t buffer[8];
    EXPECT_EQ(plat_port_read(port, buffer, sizeof buffer), 0);
    PosixLineState state = {0, 0, 0};
    ASSERT_EQ(serial_posix_line(port, &state), 1);
    EXPECT_EQ(state.down, 1);
    EXPECT_EQ(state.downs, before.downs + 1);
    EXPECT_EQ(plat_port_configure(port, 9600, 8, 0, 1), 0);
    EXPECT_EQ(plat_port_set_timeouts(port), 0);
    EXPECT_EQ(plat_port_discard_input(port), 0);
    plat_port_write_byte(port, 'x');
    EXPECT_EQ(fcntl((int)port, F_GETFD), FD_CLOEXEC) << "the handle's number is kept";

    // Not before its time, then back.
    EXPECT_EQ(serial_posix_reconnect(), 1);
    double deadline = wall_ms() + 3000;
    while (serial_posix_reconnect() != 0 && wall_ms() < deadline) usleep(10000);
    ASSERT_EQ(serial_posix_line(port, &state), 1);
    char why[POSIX_PORT_PATH_SIZE + 80] = "";
    posix_port_open_error(why, sizeof why);
    ASSERT_EQ(state.down, 0) << "not reconnected within 3 s: " << why;
    EXPECT_EQ(state.ups, before.ups + 1);
    EXPECT_EQ(fcntl((int)port, F_GETFD), FD_CLOEXEC);
    struct termios line;
    ASSERT_EQ(tcgetattr(master, &line), 0);
    EXPECT_EQ(cfgetospeed(&line), (speed_t)B2400);
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(line.c_lflag & ICANON, 0u);
    ASSERT_EQ(write(master, "back", 4), 4);
    EXPECT_EQ(port_read(4), "back");
    plat_port_write_byte(port, 'w');
    plat_port_flush(port);
    EXPECT_EQ(master_read(1), "w");
}

// Without reconnecting, START SERIAL PORT closes a line that is down and opens its path
// afresh: the line is back, and counts as up (the capture log's line-up note follows its
// line-down note).
TEST_F(PtyPort, ALineDownClosedAndOpenedAgainCountsAsUp)
{
    open_configured();
    int own = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);
    if (ioctl(own, TIOCVHANGUP) != 0) {
        close(own);
        GTEST_SKIP() << "TIOCVHANGUP refused here (needs CAP_SYS_ADMIN)";
    }
    close(own);
    uint8_t buffer[8];
    EXPECT_EQ(plat_port_read(port, buffer, sizeof buffer), 0);
    PosixLineState down = {0, 0, 0};
    ASSERT_EQ(serial_posix_line(port, &down), 1);
    ASSERT_EQ(down.down, 1);
    EXPECT_EQ(plat_port_close(port), 1);
    portOpen = false;
    open_configured();
    PosixLineState up = {0, 0, 0};
    ASSERT_EQ(serial_posix_line(port, &up), 1);
    EXPECT_EQ(up.down, 0);
    EXPECT_EQ(up.downs, down.downs);
    EXPECT_EQ(up.ups, down.ups + 1);
    // Closed and opened again while up: no line came back.
    plat_port_close(port);
    portOpen = false;
    open_configured();
    ASSERT_EQ(serial_posix_line(port, &up), 1);
    EXPECT_EQ(up.ups, down.ups + 1);
}

// Why an open failed, for the terminal program's second line.
TEST(PosixPortOpen, FailuresSayThePathAndWhy)
{
    char directory[] = "/tmp/ventra-open-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string regular = std::string(directory) + "/file";
    int made = open(regular.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(made, 0);
    close(made);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    std::string held = ptsname(master);
    int holder = open(held.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Case {
        std::string path, reason;
    } cases[] = {
        {std::string(directory) + "/missing", "No such file or directory"},
        {directory, "not a serial device"},
        {"/dev/null", "not a serial device"},
        {regular, "not a serial device"},
        {held, "in use by another program"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(posix_port_map(6, c.path.c_str()), 1);
        PlatHandle port = 0;
        EXPECT_EQ(plat_port_open("COM6", &port), 0);
        char text[POSIX_PORT_PATH_SIZE + 80];
        EXPECT_EQ(posix_port_open_error(text, sizeof text), 1);
        EXPECT_EQ(std::string(text), c.path + ": " + c.reason);
    }
    // Permission: only where the test does not run with root's rights.
    if (geteuid() != 0) {
        chmod(regular.c_str(), 0);
        posix_port_map(6, regular.c_str());
        PlatHandle port = 0;
        EXPECT_EQ(plat_port_open("COM6", &port), 0);
        char text[POSIX_PORT_PATH_SIZE + 80];
        posix_port_open_error(text, sizeof text);
        EXPECT_EQ(std::string(text), regular + ": Permission denied: add your user to the dialout group");
    }
    // A good open clears it.
    posix_port_map(6, held.c_str());
    flock(holder, LOCK_UN);
    PlatHandle port = 0;
    ASSERT_EQ(plat_port_open("COM6", &port), 1);
    char text[16] = "x";
    EXPECT_EQ(posix_port_open_error(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    plat_port_close(port);
    posix_port_map(6, nullptr);
    close(holder);
    close(master);
    unlink(regular.c_str());
    rmdir(directory);
}

// ---- Semaphore and thread ---------------------------------------------------------------------

TEST(PosixSemaphore, OneHolderAtATimeAndClosedHandlesFail)
{
    PlatHandle s = 0;
    ASSERT_EQ(plat_semaphore_create(&s), 1);
    EXPECT_EQ(plat_semaphore_try_take(s), PLAT_SEM_TAKEN);
    EXPECT_EQ(plat_semaphore_try_take(s), PLAT_SEM_BUSY);
    plat_semaphore_release(s);
    plat_semaphore_release(s);  // past the maximum count of 1: no second holder
    EXPECT_EQ(plat_semaphore_try_take(s), PLAT_SEM_TAKEN);
    EXPECT_EQ(plat_semaphore_try_take(s), PLAT_SEM_BUSY);
    plat_semaphore_release(s);
    plat_semaphore_close(s);
    EXPECT_EQ(plat_semaphore_try_take(s), PLAT_SEM_FAILED);
    plat_semaphore_release(s);

    // A handle kept after closing stays dead when its slot is made again.
    PlatHandle again = 0;
    ASSERT_EQ(plat_semaphore_create(&again), 1);
    EXPECT_EQ(plat_semaphore_try_take(s), PLAT_SEM_FAILED);
    EXPECT_EQ(plat_semaphore_try_take(again), PLAT_SEM_TAKEN);
    plat_semaphore_close(again);
    EXPECT_EQ(plat_semaphore_try_take(0), PLAT_SEM_FAILED);
}

TEST(PosixSemaphore, MakingAndClosingManyDoesNotRunOut)
{
    for (int i = 0; i < 1000; i++) {
        PlatHandle s = 0;
        ASSERT_EQ(plat_semaphore_create(&s), 1) << i;
        plat_semaphore_close(s);
    }
}

std::atomic<size_t> threadStack{0};
std::atomic<int> threadRan{0};

void record_stack(void)
{
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    threadStack.store(size);
    threadRan.store(1);
}

TEST(PosixThread, RunsTheEntryWithTheStackAskedFor)
{
    ASSERT_EQ(plat_thread_start(record_stack, 1000000), 1);
    for (int i = 0; i < 500 && threadRan.load() == 0; i++) plat_sleep_ms(10);
    ASSERT_EQ(threadRan.load(), 1);
    EXPECT_GE(threadStack.load(), 1000000u);
    EXPECT_EQ(plat_thread_start(nullptr, 1000000), 0);
}

}  // namespace
