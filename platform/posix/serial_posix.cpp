// The serial calls of platform/platform.h on POSIX: termios and the modem-control ioctls.
//
// The core was written against the Win32 COM API; each call here gives the meaning the
// core relies on there: an exclusive open, settings applied at once, reads that return
// at once with what has arrived, and one-byte writes bounded by the write time-out.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/port_tap.h"
#include "platform/posix/posix_ports.h"

enum {
    WRITE_TIMEOUT_PER_BYTE_MS = 10,
    WRITE_TIMEOUT_CONSTANT_MS = 1000,
};

// ---- Port names ---------------------------------------------------------------------------

struct PortMap {
    char paths[POSIX_PORT_LAST + 1][POSIX_PORT_PATH_SIZE];  // "" means the default device
};

static PortMap portMap;

static int known_number(int32_t comNumber)
{
    return comNumber >= POSIX_PORT_FIRST && comNumber <= POSIX_PORT_LAST;
}

int posix_port_map(int32_t comNumber, const char *path)
{
    if (!known_number(comNumber)) return 0;
    if (path == NULL) path = "";
    size_t length = strlen(path);
    if (length >= POSIX_PORT_PATH_SIZE) return 0;
    memcpy(portMap.paths[comNumber], path, length + 1);
    return 1;
}

int posix_port_path(int32_t comNumber, char *out, int32_t size)
{
    if (out == NULL || size <= 0) return 0;
    out[0] = 0;
    if (!known_number(comNumber)) return 0;
    if (portMap.paths[comNumber][0] != 0)
        snprintf(out, (size_t)size, "%s", portMap.paths[comNumber]);
    else
        snprintf(out, (size_t)size, "/dev/ttyS%d", (int)(comNumber - 1));
    return 1;
}

// "COM" followed by a decimal number and nothing else.
static int com_number_of(const char *name, int32_t *number)
{
    if (name == NULL || strncmp(name, "COM", 3) != 0) return 0;
    int32_t value = 0;
    const char *at = name + 3;
    if (*at == 0) return 0;
    for (; *at != 0; at++) {
        if (*at < '0' || *at > '9' || value > 1000) return 0;
        value = value * 10 + (*at - '0');
    }
    *number = value;
    return 1;
}

// ---- Open and close -----------------------------------------------------------------------

static void close_quietly(int fd)
{
    while (close(fd) != 0 && errno == EINTR) {
    }
}

// ---- Read-ahead -----------------------------------------------------------------------------

// The port table asks for one byte per call, as a one-byte ReadFile does. A read() per byte
// would cost a system call for every byte of a reply, so each open port has a small
// buffer: one read() takes what has arrived and the calls after it are served from the
// buffer, in order. Nothing is kept back: the buffer is tried first on every call.
enum { READ_AHEAD_PORTS = 16, READ_AHEAD_SIZE = 256 };

struct ReadAhead {
    int owner;  // the port's descriptor + 1; 0: free (so the zeroed table starts all free)
    int32_t start;
    int32_t end;
    int64_t filledNs;  // when read() took the bytes, for the capture log's reply times
    uint8_t bytes[READ_AHEAD_SIZE];
};

static ReadAhead readAhead[READ_AHEAD_PORTS];

static ReadAhead *read_ahead_owned_by(int owner)
{
    for (ReadAhead &entry : readAhead)
        if (entry.owner == owner) return &entry;
    return NULL;
}

static ReadAhead *read_ahead_of(int fd)
{
    return read_ahead_owned_by(fd + 1);
}

static void read_ahead_attach(int fd)
{
    ReadAhead *entry = read_ahead_of(fd);
    if (entry == NULL) entry = read_ahead_owned_by(0);
    if (entry == NULL) return;  // more ports than entries: that port reads directly
    entry->owner = fd + 1;
    entry->start = 0;
    entry->end = 0;
}

static void read_ahead_detach(int fd)
{
    ReadAhead *entry = read_ahead_of(fd);
    if (entry != NULL) entry->owner = 0;
}

int plat_port_open(const char *name, PlatHandle *port)
{
    int32_t number = 0;
    char path[POSIX_PORT_PATH_SIZE];
    if (!com_number_of(name, &number) || !posix_port_path(number, path, sizeof path)) return 0;

    // O_NOCTTY: a serial line is not our controlling terminal, whatever it carries.
    // O_NONBLOCK: without it, opening a modem line waits for carrier; it stays set, as
    // reads must never wait and writes wait only in poll() below, bounded.
    // O_CLOEXEC: a program we start must not inherit the port and keep it held.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;  // ENOENT, EACCES, or EBUSY from another holder's TIOCEXCL

    // Only a terminal is a serial port; a mapped path to anything else fails like a
    // port that does not exist.
    struct termios probe;
    if (tcgetattr(fd, &probe) != 0) {
        close_quietly(fd);
        return 0;
    }

    // The port is ours alone, as CreateFileA with no sharing gives it. TIOCEXCL keeps
    // later opens out, but not a privileged one, so a line that another holder has made
    // exclusive is refused here too; flock() covers holders that lock instead.
#ifdef TIOCGEXCL
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        close_quietly(fd);
        return 0;
    }
#endif
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close_quietly(fd);
        return 0;
    }
    ioctl(fd, TIOCEXCL);

    read_ahead_attach(fd);
    *port = (PlatHandle)fd;
    return 1;
}

int plat_port_close(PlatHandle port)
{
    int fd = (int)port;
    ioctl(fd, TIOCNXCL);  // for anyone who still holds the line through an inherited descriptor
    read_ahead_detach(fd);
    // Not retried on EINTR: on Linux the descriptor is released whatever close reports.
    return close(fd) == 0 ? 1 : 0;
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

int plat_port_configure(PlatHandle port, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    int fd = (int)port;
    speed_t speed;
    tcflag_t size;
    struct termios line;
    // What SetCommState refuses (a rate or size the port has not) is refused before
    // anything changes, so the previous settings stay.
    if (!speed_of(baudRate, &speed) || !size_of(dataBits, &size)) return 0;
    if (tcgetattr(fd, &line) != 0) return 0;

    // Raw: every byte passes both ways unchanged, no line editing, no signals, no
    // translation of CR or LF, no software flow control (the device's replies are
    // binary up to their check byte).
    line.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                IXOFF | IXANY);
    line.c_oflag &= ~(tcflag_t)OPOST;
    line.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL: the modem status lines are ignored (no waiting for carrier, no hang-up
    // when it drops). CREAD: the receiver on. No hardware flow control: RTS is ours to
    // drive for the line direction.
    line.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    line.c_cflag |= size | CLOCAL | CREAD;
    // Parity checked on input whenever there is parity, as the port's fParity asks; a
    // byte that fails the check arrives as 0.
    if (parity == 1 || parity == 2) {
        line.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
        line.c_iflag |= INPCK;
    }
    if (stopBits == 2) line.c_cflag |= CSTOPB;
    if (cfsetispeed(&line, speed) != 0 || cfsetospeed(&line, speed) != 0) return 0;

    if (tcsetattr(fd, TCSANOW, &line) != 0) return 0;

    // tcsetattr succeeds when any part was taken: read back the rate, which a driver
    // that cannot run it leaves as it was. Size and parity are not compared, as a
    // pseudo-terminal always runs 8 bits without parity whatever it is asked.
    struct termios applied;
    if (tcgetattr(fd, &applied) != 0) return 0;
    return cfgetospeed(&applied) == speed && cfgetispeed(&applied) == speed ? 1 : 0;
}

int plat_port_set_timeouts(PlatHandle port)
{
    int fd = (int)port;
    struct termios line;
    if (tcgetattr(fd, &line) != 0) return 0;
    // VMIN 0, VTIME 0: a read returns at once with what has arrived, the meaning of a
    // read interval time-out of MAXDWORD. O_NONBLOCK gives the same; this keeps it so
    // should the descriptor ever lose that flag. The write bound needs no setting: it
    // is kept by plat_port_write_byte itself.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &line) == 0 ? 1 : 0;
}

// ---- Modem lines --------------------------------------------------------------------------

// A pseudo-terminal has no modem lines and answers ENOTTY (or EINVAL); the core does not
// examine these results, and neither does this layer.
static void modem_line(int fd, int request, int bits)
{
    ioctl(fd, request, &bits);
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
    if (on == 1) {
        modem_line(fd, TIOCMBIS, TIOCM_RTS);
        return;
    }
    // write() returns once the byte is in the driver's buffer. On a half-duplex line the
    // transmitter goes off with RTS, so the request's last bytes must have left first:
    // at 1200 baud a request outlasts the 30 ms turnaround. With flow control off the
    // drain always ends; a pseudo-terminal returns at once.
    tcdrain(fd);
    modem_line(fd, TIOCMBIC, TIOCM_RTS);
}

// ---- Bytes ----------------------------------------------------------------------------------

static int64_t now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void plat_port_write_byte(PlatHandle port, uint8_t value)
{
    int fd = (int)port;
    const int64_t deadline = now_ms() + WRITE_TIMEOUT_PER_BYTE_MS * 1 + WRITE_TIMEOUT_CONSTANT_MS;
    for (;;) {
        ssize_t written = write(fd, &value, 1);
        if (written == 1) {
            posix_tap_written(posix_tap_now_ns());
            return;
        }
        if (written < 0 && errno == EINTR) continue;
        // EIO after a hang-up, or anything else but a full buffer: the byte is lost, as
        // when WriteFile fails; the core does not look.
        if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;

        // The output buffer is full: sleep in poll() until there is room or the write
        // time-out has passed. Never a busy retry.
        int64_t left = deadline - now_ms();
        if (left <= 0) return;
        struct pollfd wait = {fd, POLLOUT, 0};
        int ready = poll(&wait, 1, (int)left);
        if (ready == 0) return;
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0 && (wait.revents & POLLOUT) == 0) return;  // POLLHUP, POLLERR: the line is gone
    }
}

// 0: nothing has arrived (VMIN 0), or the far end has hung up. EAGAIN: nothing yet. EIO,
// ENXIO: the line has gone away (a pseudo-terminal whose other side closed, an adapter
// unplugged). Each is "no byte", reported at once: the core asks again on its next 10 ms
// step, so a dead line costs one system call per step and never a loop.
static int32_t read_now(int fd, uint8_t *buffer, int32_t size)
{
    for (;;) {
        ssize_t got = read(fd, buffer, (size_t)size);
        if (got > 0) return (int32_t)got;
        if (got < 0 && errno == EINTR) continue;
        return 0;
    }
}

int32_t plat_port_read(PlatHandle port, uint8_t *buffer, int32_t size)
{
    if (size <= 0) return 0;
    int fd = (int)port;
    ReadAhead *ahead = read_ahead_of(fd);
    if (ahead == NULL) {
        int32_t got = read_now(fd, buffer, size);
        posix_tap_handed(buffer, got, posix_tap_now_ns());
        return got;
    }
    if (ahead->start == ahead->end) {
        ahead->start = 0;
        ahead->end = read_now(fd, ahead->bytes, READ_AHEAD_SIZE);
        if (ahead->end > 0) ahead->filledNs = posix_tap_now_ns();
    }
    int32_t count = ahead->end - ahead->start;
    if (count > size) count = size;
    memcpy(buffer, ahead->bytes + ahead->start, (size_t)count);
    ahead->start += count;
    posix_tap_handed(buffer, count, ahead->filledNs);
    return count;
}
