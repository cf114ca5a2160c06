// The serial calls of platform/platform.h on POSIX: termios and the modem-control ioctls.
//
// The core was written against the Win32 COM API; each call here gives the meaning the
// core relies on there: an exclusive open, settings applied at once, reads that return
// at once with what has arrived, and writes bounded by the write time-out.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/port_watch.h"
#include "platform/posix/posix_ports.h"
#include "platform/posix/serial_posix.h"

enum {
    WRITE_TIMEOUT_PER_BYTE_MS = 10,
    WRITE_TIMEOUT_CONSTANT_MS = 1000,
};

// ---- Open and close -----------------------------------------------------------------------

static void close_quietly(int fd)
{
    while (close(fd) != 0 && errno == EINTR) {}
}

// The exclusive mark (TIOCEXCL) belongs to the terminal, not to the descriptor: a
// pseudo-terminal whose other side stays open, and some drivers, keep it after the last
// close, and the next program could not open the port. So every close of a line we marked
// takes the mark off first; flock(), which goes with the descriptor, keeps out the next
// program only while we run.
static void close_marked(int fd)
{
    ioctl(fd, TIOCNXCL);
    close_quietly(fd);
}

// ---- Lines ----------------------------------------------------------------------------------

// The port table asks for one byte per call, as a one-byte ReadFile does. A read() per byte
// would cost a system call for every byte of a reply, so each open port has a small
// buffer: one read() takes what has arrived and the calls after it are served from the
// buffer, in order. Nothing is kept back: the buffer is tried first on every call.
//
// The same record follows the line's health. A line that hangs up or goes away (a
// pseudo-terminal whose far end closed, an adapter unplugged) is marked down: its descriptor
// is closed, its number kept by /dev/null (so the core's handle never names someone else's
// file), and every call on it returns at once without a system call. serial_posix_reconnect
// opens the same path again, with the same settings, onto the same descriptor number.
//
// Writes are held the same way: the core writes a request a byte at a time, and the bytes
// go out in one write() when the request is complete (plat_port_flush), or before any
// other call on the port (RTS, a read, settings, close), so the line sees them in order.
// A read that fills less than the buffer has taken everything there was: the call after
// it answers "nothing" without asking again, which ends the core's reading for this step.
enum { READ_AHEAD_PORTS = 16, READ_AHEAD_SIZE = 256, WRITE_HOLD_SIZE = 512, RECONNECT_EVERY_MS = 500 };
// The input discarded before a request is read away in pieces of this size, at most this
// many (a babbling line refills as fast as it is read), then flushed.
enum { DISCARD_READ_SIZE = 1024, DISCARD_READS_MAX = 8 };

struct PortLine {
    int owner;  // the port's descriptor + 1; 0: free (so the zeroed table starts all free)
    int32_t start;
    int32_t end;
    int64_t filledNs;  // when read() took the bytes, for the capture log's reply times
    uint8_t bytes[READ_AHEAD_SIZE];
    int32_t comNumber;
    int32_t down;        // 1 while the line is down
    int64_t nextTryMs;   // when serial_posix_reconnect next tries its path
    int32_t configured;  // settings holds what plat_port_configure and set_timeouts applied
    struct termios settings;
    int32_t rtsOn;      // RTS as the core last set it
    int32_t drained;    // the last read took less than it asked: the driver was emptied
    int32_t heldCount;  // bytes written and not sent yet
    uint8_t held[WRITE_HOLD_SIZE];
};

struct LineTotals {
    uint32_t downs;
    uint32_t ups;
    int32_t downNow;
    // COM numbers closed while their line was down: opened again (START SERIAL PORT), the
    // line is back, and counts as up as a reopen by serial_posix_reconnect does.
    uint8_t closedDown[POSIX_PORT_LAST + 1];
};

static PortLine lines[READ_AHEAD_PORTS];
static LineTotals lineTotals;
// COM numbers whose line went down while we held it exclusively. A hang-up does not clear
// a terminal's exclusive mode, and the dead descriptor can no longer clear it either, so
// the mark found on the next open of that line is our own leftover (only a privileged
// open gets past it, and flock() still keeps real holders out). Closing the port, or the
// program's end, takes it off where a fresh open can (clear_left_mark).
static uint8_t ownExclusiveLeft[POSIX_PORT_LAST + 1];
static int letGoAtExit;  // let_go_at_exit is registered

static int64_t now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static PortLine *line_owned_by(int owner)
{
    for (PortLine &entry : lines)
        if (entry.owner == owner) return &entry;
    return NULL;
}

static PortLine *line_of(int fd)
{
    return line_owned_by(fd + 1);
}

static void line_attach(int fd, int32_t comNumber)
{
    PortLine *entry = line_of(fd);
    if (entry == NULL) entry = line_owned_by(0);
    if (entry == NULL) return;  // more ports than entries: that port reads directly
    memset(entry, 0, sizeof *entry);
    entry->owner = fd + 1;
    entry->comNumber = comNumber;
}

static void line_detach(int fd)
{
    PortLine *entry = line_of(fd);
    if (entry == NULL) return;
    if (entry->down) {
        lineTotals.downNow--;
        lineTotals.closedDown[entry->comNumber] = 1;
    }
    entry->owner = 0;
}

// The line has hung up or gone: close it, keep its number with /dev/null, try again later.
static void line_down(PortLine *line)
{
    if (line->down) return;
    int fd = line->owner - 1;
    int placeholder = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (placeholder >= 0) {
        dup3(placeholder, fd, O_CLOEXEC);  // closes the dead line in the same step
        close_quietly(placeholder);
    }
    line->down = 1;
    line->start = line->end = 0;
    line->heldCount = 0;
    line->drained = 0;
    ownExclusiveLeft[line->comNumber] = 1;
    line->nextTryMs = now_ms() + RECONNECT_EVERY_MS;
    lineTotals.downs++;
    lineTotals.downNow++;
}

static void send_held(PortLine *line);
static void send_held_of(int fd);

static int gone_errno(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

// Opens path as the port: a terminal, held by nobody else, then held by us alone. The
// descriptor, or -1 with the reason recorded for posix_port_open_error.
static int open_line(const char *path, int32_t comNumber)
{
    // O_NOCTTY: a serial line is not our controlling terminal, whatever it carries.
    // O_NONBLOCK: without it, opening a modem line waits for carrier; it stays set, as
    // reads must never wait and writes wait only in poll() below, bounded.
    // O_CLOEXEC: a program we start must not inherit the port and keep it held.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        int32_t reason = error == ENOENT || error == ENOTDIR                    ? POSIX_OPEN_MISSING
                         : error == EACCES || error == EPERM                    ? POSIX_OPEN_PERMISSION
                         : error == EBUSY                                       ? POSIX_OPEN_IN_USE
                         : error == EISDIR || error == ENXIO || error == ENODEV ? POSIX_OPEN_NOT_SERIAL
                                                                                : POSIX_OPEN_OTHER;
        posix_port_note_open(path, reason, error);
        return -1;
    }

    // Only a terminal is a serial port; a mapped path to anything else fails like a
    // port that does not exist.
    struct termios probe;
    if (tcgetattr(fd, &probe) != 0) {
        close_quietly(fd);
        posix_port_note_open(path, POSIX_OPEN_NOT_SERIAL, ENOTTY);
        return -1;
    }

    // The port is ours alone, as CreateFileA with no sharing gives it. TIOCEXCL keeps
    // later opens out, but not a privileged one, so a line that another holder has made
    // exclusive is refused here too; flock() covers holders that lock instead.
#ifdef TIOCGEXCL
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0 && !ownExclusiveLeft[comNumber]) {
        close_quietly(fd);
        posix_port_note_open(path, POSIX_OPEN_IN_USE, EBUSY);
        return -1;
    }
#endif
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close_quietly(fd);
        posix_port_note_open(path, POSIX_OPEN_IN_USE, EWOULDBLOCK);
        return -1;
    }
    ioctl(fd, TIOCEXCL);
    ownExclusiveLeft[comNumber] = 0;
    posix_port_note_open(path, 0, 0);
    return fd;
}

// Our mark left on a line that went down, taken off through a fresh open of its path, when
// no running program holds the line (flock). Only an opener with the rights to pass the
// mark gets that far; for any other, the line keeps it until its driver lets it go.
static void clear_left_mark(int32_t comNumber)
{
    char path[POSIX_PORT_PATH_SIZE];
    if (comNumber < POSIX_PORT_FIRST || comNumber > POSIX_PORT_LAST || !ownExclusiveLeft[comNumber]) return;
    if (!posix_port_path(comNumber, path, sizeof path)) return;
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (isatty(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0 && ioctl(fd, TIOCNXCL) == 0) ownExclusiveLeft[comNumber] = 0;
    close_quietly(fd);
}

// The program ends without closing its ports (the core never does): the marks of the lines
// still open come off, as plat_port_close takes them off.
static void let_go_at_exit(void)
{
    for (PortLine &line : lines) {
        if (line.owner == 0) continue;
        if (line.down)
            clear_left_mark(line.comNumber);
        else
            ioctl(line.owner - 1, TIOCNXCL);
    }
}

void serial_posix_let_go_now(void)
{
    for (PortLine &line : lines)
        if (line.owner != 0 && !line.down) ioctl(line.owner - 1, TIOCNXCL);
}

static void on_fatal_signal(int number)
{
    serial_posix_let_go_now();
    signal(number, SIG_DFL);
    raise(number);
}

void serial_posix_let_go_on_fatal_signals(void)
{
    for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(number, on_fatal_signal);
}

int plat_port_open(const char *name, PlatHandle *port)
{
    int32_t number = 0;
    char path[POSIX_PORT_PATH_SIZE];
    if (!posix_port_number(name, &number) || !posix_port_path(number, path, sizeof path)) {
        posix_port_note_open(name, POSIX_OPEN_MISSING, ENOENT);
        return 0;
    }
    int fd = open_line(path, number);
    if (fd < 0) return 0;  // ENOENT, EACCES, or EBUSY from another holder's TIOCEXCL
    line_attach(fd, number);
    if (lineTotals.closedDown[number]) {
        lineTotals.closedDown[number] = 0;
        lineTotals.ups++;
    }
    if (!letGoAtExit) letGoAtExit = atexit(let_go_at_exit) == 0;
    *port = (PlatHandle)fd;
    return 1;
}

int plat_port_close(PlatHandle port)
{
    int fd = (int)port;
    send_held_of(fd);
    PortLine *line = line_of(fd);
    int32_t downOf = line != NULL && line->down ? line->comNumber : 0;
    // A line that is down holds /dev/null here: its mark, left on the dead line, is
    // taken off through its path once the placeholder is closed.
    if (downOf == 0) ioctl(fd, TIOCNXCL);
    line_detach(fd);
    // Not retried on EINTR: on Linux the descriptor is released whatever close reports.
    int closed = close(fd) == 0 ? 1 : 0;
    if (downOf != 0) clear_left_mark(downOf);
    return closed;
}

// ---- Line settings ------------------------------------------------------------------------

static int speed_of(int32_t baudRate, speed_t *speed)
{
    switch (baudRate) {
    case 300: *speed = B300; return 1;
    case 600: *speed = B600; return 1;
    case 1200: *speed = B1200; return 1;
    case 2400: *speed = B2400; return 1;
    case 4800: *speed = B4800; return 1;
    case 9600: *speed = B9600; return 1;
    case 19200: *speed = B19200; return 1;
    case 38400: *speed = B38400; return 1;
    default: return 0;
    }
}

static int size_of(int32_t dataBits, tcflag_t *size)
{
    switch (dataBits) {
    case 5: *size = CS5; return 1;
    case 6: *size = CS6; return 1;
    case 7: *size = CS7; return 1;
    case 8: *size = CS8; return 1;
    default: return 0;
    }
}

// What a reconnect applies again: the settings as they stand after the core set them.
// VMIN 1, VTIME 0 on a descriptor opened O_NONBLOCK: a read returns at once with what has
// arrived, fails with EAGAIN when nothing has, and returns 0 only when the line has hung up.
// (With VMIN 0 a read would return 0 for both, and telling them apart would take a poll()
// before every read.)
static void set_read_counts(struct termios *line)
{
    line->c_cc[VMIN] = 1;
    line->c_cc[VTIME] = 0;
}

static void remember_settings(PortLine *record, int fd)
{
    if (record != NULL && tcgetattr(fd, &record->settings) == 0) record->configured = 1;
}

int plat_port_configure(PlatHandle port, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    int fd = (int)port;
    send_held_of(fd);
    speed_t speed;
    tcflag_t size;
    struct termios line;
    // What SetCommState refuses (a rate or size the port has not) is refused before
    // anything changes, so the previous settings stay.
    if (!speed_of(baudRate, &speed) || !size_of(dataBits, &size)) return 0;
    PortLine *record = line_of(fd);
    if (record != NULL && record->down) return 0;  // a line that is down takes no settings
    if (tcgetattr(fd, &line) != 0) return 0;

    // Raw: every byte passes both ways unchanged, no line editing, no signals, no
    // translation of CR or LF, no software flow control (the device's replies are
    // binary up to their check byte).
    line.c_iflag &=
        ~(tcflag_t)(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    line.c_oflag &= ~(tcflag_t)OPOST;
    line.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL: the modem status lines are ignored (no waiting for carrier, no hang-up
    // when it drops). CREAD: the receiver on. No hardware flow control: RTS is ours to
    // drive for the line direction.
    line.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    line.c_cflag |= size | CLOCAL | CREAD;
    // Parity generated on output; on input no INPCK (and IGNPAR, PARMRK, ISTRIP clear
    // above): a byte that fails the check arrives as it was received, as the Windows port
    // delivers it with no error character, instead of as a 0 that would cut a field short.
    if (parity == 1 || parity == 2) line.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
    if (stopBits == 2) line.c_cflag |= CSTOPB;
    set_read_counts(&line);
    if (cfsetispeed(&line, speed) != 0 || cfsetospeed(&line, speed) != 0) return 0;

    if (tcsetattr(fd, TCSANOW, &line) != 0) return 0;

    // tcsetattr succeeds when any part was taken: read back the rate, which a driver
    // that cannot run it leaves as it was. Size and parity are not compared, as a
    // pseudo-terminal always runs 8 bits without parity whatever it is asked.
    struct termios applied;
    if (tcgetattr(fd, &applied) != 0) return 0;
    if (cfgetospeed(&applied) != speed || cfgetispeed(&applied) != speed) return 0;
    remember_settings(record, fd);
    return 1;
}

int plat_port_set_timeouts(PlatHandle port)
{
    int fd = (int)port;
    send_held_of(fd);
    struct termios line;
    if (tcgetattr(fd, &line) != 0) return 0;
    // A read returns at once with what has arrived, the meaning of a read interval
    // time-out of MAXDWORD (see set_read_counts). The write bound needs no setting: it is
    // kept by the writes themselves.
    PortLine *record = line_of(fd);
    if (record != NULL && record->down) return 0;
    set_read_counts(&line);
    if (tcsetattr(fd, TCSANOW, &line) != 0) return 0;
    remember_settings(record, fd);
    return 1;
}

// ---- Modem lines --------------------------------------------------------------------------

static int system_drain(int fd)
{
    return tcdrain(fd);
}

static int system_modem_lines(int fd, unsigned long request, int bits)
{
    return ioctl(fd, request, &bits);
}

// The two calls of the RTS turnaround, replaceable by a test (serial_posix_use_line_calls).
static PosixLineCalls lineCalls = {system_drain, system_modem_lines};

void serial_posix_use_line_calls(const PosixLineCalls *calls)
{
    lineCalls.drain = calls != NULL && calls->drain != NULL ? calls->drain : system_drain;
    lineCalls.modemLines = calls != NULL && calls->modemLines != NULL ? calls->modemLines : system_modem_lines;
}

// A pseudo-terminal has no modem lines and answers ENOTTY (or EINVAL); the core does not
// examine these results, and neither does this layer.
static void modem_line(int fd, unsigned long request, int bits)
{
    PortLine *line = line_of(fd);
    send_held(line);
    if (line != NULL && line->down) return;
    lineCalls.modemLines(fd, request, bits);
}

void plat_port_raise_dtr(PlatHandle port)
{
    modem_line((int)port, TIOCMBIS, TIOCM_DTR);
}

void plat_port_raise_rts(PlatHandle port)
{
    modem_line((int)port, TIOCMBIS, TIOCM_RTS);
}

void plat_port_set_rts(PlatHandle port, int on)
{
    int fd = (int)port;
    PortLine *line = line_of(fd);
    send_held(line);  // the request's bytes go out before RTS drops
    if (line != NULL) line->rtsOn = on == 1;
    if (line != NULL && line->down) return;
    if (on == 1) {
        modem_line(fd, TIOCMBIS, TIOCM_RTS);
        return;
    }
    // write() returns once the byte is in the driver's buffer. On a half-duplex line the
    // transmitter goes off with RTS, so the request's last bytes must have left first:
    // at 1200 baud a request outlasts the 30 ms turnaround. With flow control off the
    // drain always ends; a pseudo-terminal returns at once. A signal (the terminal
    // program's SIGINT, SIGTSTP, ... handlers have no SA_RESTART) ends the wait early
    // with EINTR while the bytes are still leaving: the wait goes on.
    while (lineCalls.drain(fd) != 0 && errno == EINTR) {}
    modem_line(fd, TIOCMBIC, TIOCM_RTS);
}

// ---- Bytes ----------------------------------------------------------------------------------

// Sends count bytes, waiting for room in poll() while the output buffer is full, for at
// most the write time-out of that many bytes (10 ms each plus 1000 ms), as one WriteFile
// of them would. What is not sent by then is lost, as when WriteFile times out.
static void send_bounded(int fd, PortLine *line, const uint8_t *bytes, int32_t count)
{
    const int64_t deadline = now_ms() + (int64_t)WRITE_TIMEOUT_PER_BYTE_MS * count + WRITE_TIMEOUT_CONSTANT_MS;
    int32_t sent = 0;
    while (sent < count) {
        ssize_t written = write(fd, bytes + sent, (size_t)(count - sent));
        if (written > 0) {
            sent += (int32_t)written;
            plat_watch_written((int32_t)written, plat_watch_now_ns());
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // EIO after a hang-up: the line is down. Anything else but a full buffer: the bytes
        // are lost, as when WriteFile fails; the core does not look.
        if (written < 0 && gone_errno(errno) && line != NULL) {
            line_down(line);
            return;
        }
        if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;

        // The output buffer is full: sleep in poll() until there is room or the write
        // time-out has passed. Never a busy retry.
        int64_t left = deadline - now_ms();
        if (left <= 0) return;
        struct pollfd wait = {fd, POLLOUT, 0};
        int ready = poll(&wait, 1, (int)left);
        if (ready == 0) return;
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0 && (wait.revents & POLLOUT) == 0) {  // POLLHUP, POLLERR: the line is gone
            if (line != NULL) line_down(line);
            return;
        }
    }
}

static void send_held(PortLine *line)
{
    if (line == NULL || line->heldCount == 0) return;
    int32_t count = line->heldCount;
    line->heldCount = 0;
    if (line->down) return;  // lost, as on a dead line
    send_bounded(line->owner - 1, line, line->held, count);
}

static void send_held_of(int fd)
{
    send_held(line_of(fd));
}

void plat_port_write_byte(PlatHandle port, uint8_t value)
{
    int fd = (int)port;
    PortLine *line = line_of(fd);
    if (line == NULL) {
        send_bounded(fd, NULL, &value, 1);
        return;
    }
    if (line->down) return;  // lost, as on a dead line
    if (line->heldCount == WRITE_HOLD_SIZE) send_held(line);
    line->held[line->heldCount++] = value;
}

void plat_port_flush(PlatHandle port)
{
    send_held_of((int)port);
}

// What arrived, or 0 for "no byte": EAGAIN (nothing yet), or the line gone: a read of 0 on
// a line set up with VMIN 1 (a hang-up), EIO or ENXIO (a pseudo-terminal whose other side
// closed, an adapter unplugged), which mark the line down. Each is reported at once: the
// core asks again on its next 10 ms step, so a dead line never costs a loop. A line whose
// settings were never applied may still read 0 for "nothing" (VMIN 0), so it is asked
// through poll() first, which tells a hang-up from an empty line.
static int32_t read_now(int fd, PortLine *line, uint8_t *buffer, int32_t size)
{
    if (line != NULL && !line->configured) {
        struct pollfd ask = {fd, POLLIN, 0};
        int ready = poll(&ask, 1, 0);
        if (ready <= 0) return 0;
        if ((ask.revents & POLLIN) == 0 && (ask.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            line_down(line);
            return 0;
        }
    }
    for (;;) {
        ssize_t got = read(fd, buffer, (size_t)size);
        if (got > 0) return (int32_t)got;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (line != NULL && (got == 0 || gone_errno(errno))) line_down(line);
        return 0;
    }
}

int32_t plat_port_read(PlatHandle port, uint8_t *buffer, int32_t size)
{
    if (size <= 0) return 0;
    int fd = (int)port;
    PortLine *line = line_of(fd);
    if (line == NULL) {
        int32_t got = read_now(fd, NULL, buffer, size);
        plat_watch_handed(buffer, got, plat_watch_now_ns());
        return got;
    }
    send_held(line);
    if (line->down) return 0;
    if (line->start == line->end) {
        // The read before took all there was: "nothing" ends this step's reading, and
        // the next call (the next step) asks the driver again.
        if (line->drained) {
            line->drained = 0;
            return 0;
        }
        line->start = 0;
        line->end = read_now(fd, line, line->bytes, READ_AHEAD_SIZE);
        if (line->end > 0) line->filledNs = plat_watch_now_ns();
        line->drained = line->end > 0 && line->end < READ_AHEAD_SIZE;
    }
    int32_t count = line->end - line->start;
    if (count > size) count = size;
    memcpy(buffer, line->bytes + line->start, (size_t)count);
    line->start += count;
    plat_watch_handed(buffer, count, line->filledNs);
    return count;
}

int32_t plat_port_discard_input(PlatHandle port)
{
    int fd = (int)port;
    PortLine *line = line_of(fd);
    int32_t count = 0;
    if (line != NULL) {
        send_held(line);
        if (line->down) return 0;
        count = line->end - line->start;
        line->start = line->end = 0;
        line->drained = 0;
    }
    if (line == NULL || !line->configured) {
        // Counted before the flush: a byte arriving between the two is thrown away uncounted.
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) count += waiting;
        tcflush(fd, TCIFLUSH);
        return count;
    }
    // A clean line, the usual case, costs one read that finds nothing. What is there is read
    // and counted, and the flush then takes whatever the driver still holds.
    uint8_t scratch[DISCARD_READ_SIZE];
    ssize_t got = 0;
    int32_t reads = 0;
    for (; reads < DISCARD_READS_MAX; reads++) {
        got = read(fd, scratch, sizeof scratch);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        count += (int32_t)got;
    }
    if (got == 0 || (got < 0 && gone_errno(errno))) {
        line_down(line);
        return count;
    }
    if (reads > 0) tcflush(fd, TCIFLUSH);
    return count;
}

// ---- Reconnecting ---------------------------------------------------------------------------

// One try for a line that is down: its path opened as plat_port_open does, the settings
// it had applied, DTR raised and RTS as the core left it, all onto the old descriptor
// number so the core's handle stays good.
static void try_line(PortLine *line)
{
    char path[POSIX_PORT_PATH_SIZE];
    if (!posix_port_path(line->comNumber, path, sizeof path)) return;
    int fresh = open_line(path, line->comNumber);
    if (fresh < 0) return;
    if (line->configured && tcsetattr(fresh, TCSANOW, &line->settings) != 0) {
        close_marked(fresh);
        return;
    }
    int fd = line->owner - 1;
    if (dup3(fresh, fd, O_CLOEXEC) < 0) {
        close_marked(fresh);
        return;
    }
    close_quietly(fresh);  // the lock and the exclusive mode stay with the open line
    line->down = 0;
    lineTotals.ups++;
    lineTotals.downNow--;
    modem_line(fd, TIOCMBIS, TIOCM_DTR);
    modem_line(fd, line->rtsOn ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
}

int32_t serial_posix_reconnect(void)
{
    if (lineTotals.downNow <= 0) return 0;
    int64_t now = now_ms();
    int32_t stillDown = 0;
    for (PortLine &line : lines) {
        if (line.owner == 0 || !line.down) continue;
        if (now >= line.nextTryMs) {
            line.nextTryMs = now + RECONNECT_EVERY_MS;
            try_line(&line);
        }
        if (line.down) stillDown++;
    }
    return stillDown;
}

int64_t serial_posix_next_try_ms(void)
{
    if (lineTotals.downNow <= 0) return -1;
    int64_t now = now_ms();
    int64_t soonest = -1;
    for (const PortLine &line : lines) {
        if (line.owner == 0 || !line.down) continue;
        int64_t left = line.nextTryMs > now ? line.nextTryMs - now : 0;
        if (soonest < 0 || left < soonest) soonest = left;
    }
    return soonest;
}

int serial_posix_line(PlatHandle port, PosixLineState *state)
{
    PortLine *line = line_of((int)port);
    if (line == NULL || state == NULL) return 0;
    state->down = line->down;
    state->downs = lineTotals.downs;
    state->ups = lineTotals.ups;
    return 1;
}

// ---- What the field module reads ----------------------------------------------------------

int64_t plat_watch_now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int plat_watch_line(PlatHandle port, PlatLineState *state)
{
    PosixLineState line;
    if (state == NULL || !serial_posix_line(port, &line)) return 0;
    state->down = line.down;
    state->downs = line.downs;
    state->ups = line.ups;
    return 1;
}
