// The simulator's line: pseudo-terminal or serial device.
#include "sim/sim_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// Opens, configures, hangs up and restores the one line the simulator talks through, either a new
// pseudo-terminal or a named serial device. All state sits in a single static record: the open
// functions fill it, siml_hangup marks it down and siml_restore uses the stored path and settings
// to bring it back. An optional symbolic link is pointed at the line's current path, and
// siml_close removes it along with the descriptors.
struct SimlLine {
    int32_t isDevice;
    int32_t fd;     // master, or the device
    int32_t slave;  // our own slave descriptor (pseudo-terminal only)
    int32_t down;
    char path[256];
    SimlSettings settings;
    const char *linkPath;  // a symbolic link that follows the line's path, or null
    int32_t linkMade;
    char linkTarget[256];  // the path the link points to
};

// Descriptors start at -1 because 0 is a valid one; siml_close and siml_far_settings test for
// this.
static SimlLine line = {0, -1, -1, 0, {0}, {9600, 8, 0, 1}, nullptr, 0, {0}};

// What stands at a path that is not a symbolic link, which the link would replace.
static const char *kind_in_the_way(mode_t mode)
{
    if (S_ISREG(mode)) return "a file is there (only a symbolic link is replaced)";
    if (S_ISDIR(mode)) return "a folder is there (only a symbolic link is replaced)";
    if (S_ISFIFO(mode)) return "a FIFO is there (only a symbolic link is replaced)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device is there (only a symbolic link is replaced)";
    if (S_ISSOCK(mode)) return "a socket is there (only a symbolic link is replaced)";
    return "something that is not a symbolic link is there";
}

// Points the link at the line's path, when it points elsewhere or is not there yet; null
// when done, else why not.
static const char *update_link(void)
{
    if (!line.linkPath) return nullptr;
    // Nothing to do while the path is unchanged. A pseudo-terminal opened anew may get another
    // name, say /dev/pts/5 after /dev/pts/3, and then the link is replaced.
    if (line.linkMade && !strcmp(line.linkTarget, line.path)) return nullptr;
    struct stat st;
    // lstat looks at the link itself, so a link whose target has gone is still found and replaced.
    if (lstat(line.linkPath, &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return kind_in_the_way(st.st_mode);
        // symlink does not overwrite, so the old link has to go first.
        unlink(line.linkPath);
    }
    if (symlink(line.path, line.linkPath) != 0) return strerror(errno);
    line.linkMade = 1;
    snprintf(line.linkTarget, sizeof line.linkTarget, "%s", line.path);
    return nullptr;
}

static speed_t speed_of(int32_t baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    default: return B9600;
    }
}

static int32_t configure(int32_t fd, const SimlSettings *s)
{
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return 0;
    cfmakeraw(&t);
    // Cleared after cfmakeraw, which leaves stop bits and hardware flow control as they were.
    t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= (s->dataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
    // Odd parity needs both flags; PARENB alone means even.
    if (s->parity == 1) t.c_cflag |= PARENB | PARODD;
    if (s->parity == 2) t.c_cflag |= PARENB;
    if (s->stopBits == 2) t.c_cflag |= CSTOPB;
    // With VMIN at 0 an empty read could return 0, which looks like end of file.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed_of(s->baud));
    cfsetospeed(&t, speed_of(s->baud));
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

int32_t siml_configure(int32_t fd, const SimlSettings *s)
{
    return configure(fd, s);
}

// Holding a slave descriptor of our own keeps the master usable when the far program closes its
// end; on Linux, reads from the master fail with EIO once no slave is open.
static int32_t open_slave(void)
{
    line.slave = open(line.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line.slave < 0) return 0;
    // Raw both ways: the tester's bytes reach the master unchanged, ours reach the tester so.
    return configure(line.slave, &line.settings);
}

static int32_t open_master(void)
{
    int32_t fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0) return 0;
    const char *name = nullptr;
    // The slave can be opened only after grantpt and unlockpt. A name too long for line.path is
    // refused, since a shortened one would point elsewhere.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || (name = ptsname(fd)) == nullptr || strlen(name) >= sizeof line.path) {
        close(fd);
        return 0;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    snprintf(line.path, sizeof line.path, "%s", name);
    // Stored before the slave is opened, so after a failure there siml_restore finds the master
    // and retries only the slave.
    line.fd = fd;
    return open_slave();
}

static int32_t open_device(void)
{
    int32_t fd = open(line.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    if (!configure(fd, &line.settings)) {
        close(fd);
        return 0;
    }
    // Drops bytes that were queued before the new settings took effect.
    tcflush(fd, TCIOFLUSH);
    line.fd = fd;
    return 1;
}

// Takes effect when a slave is next opened, so it belongs before siml_open_pty.
void siml_set_own(const SimlSettings *settings)
{
    line.settings = *settings;
}

static int32_t baud_of(speed_t speed)
{
    switch (speed) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    default: return 115200;  // 115200 itself, or a rate (B0 included) the model does not run: as fast as it goes
    }
}

int32_t siml_far_settings(const SimlSettings *own, SimlSettings *far)
{
    struct termios t;
    // On a pseudo-terminal the master reads the same settings the far program made on the slave.
    if (line.isDevice || line.fd < 0 || tcgetattr(line.fd, &t) != 0) return 0;
    *far = *own;
    far->baud = baud_of(cfgetospeed(&t));
    far->stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    // Linux pseudo-terminals force 8 data bits and drop PARENB, so data bits stay as in own and
    // PARODD alone shows odd parity. Without it, own parity 1 becomes 0, while 2 stays 2.
    if (t.c_cflag & PARODD)
        far->parity = 1;
    else if (own->parity == 1)
        far->parity = 0;
    return 1;
}

int32_t siml_open_pty(void)
{
    line.isDevice = 0;
    return open_master();
}

int32_t siml_open_device(const char *path, const SimlSettings *settings)
{
    if (strlen(path) >= sizeof line.path) return 0;
    line.isDevice = 1;
    line.settings = *settings;
    snprintf(line.path, sizeof line.path, "%s", path);
    return open_device();
}

int32_t siml_hangup(void)
{
    if (line.down) return 1;
    line.down = 1;
    if (line.isDevice) {
        close(line.fd);
        line.fd = -1;
        return 1;
    }
    // Hangs up the slave but leaves the master open, so siml_restore can reopen the same path.
    if (ioctl(line.slave, TIOCVHANGUP, 0) == 0) {
        close(line.slave);
        line.slave = -1;
        return 1;
    }
    // No right to hang the slave up: close the pseudo-terminal altogether.
    close(line.slave);
    close(line.fd);
    line.slave = -1;
    line.fd = -1;
    return 1;
}

int32_t siml_restore(void)
{
    if (!line.down) return 1;
    int32_t ok;
    if (line.isDevice)
        ok = open_device();
    else if (line.fd >= 0)
        ok = open_slave();
    else
        ok = open_master();
    if (ok) {
        // Cleared only on success, so a failed restore can be tried again.
        line.down = 0;
        update_link();
    }
    return ok;
}

int32_t siml_link(const char *path, const char **why)
{
    // The pointer is kept, not the text, so path must stay valid until siml_close has removed the
    // link.
    line.linkPath = path;
    *why = update_link();
    return *why == nullptr;
}

void siml_close(void)
{
    if (line.linkMade) unlink(line.linkPath);
    line.linkMade = 0;
    if (line.slave >= 0) close(line.slave);
    if (line.fd >= 0) close(line.fd);
    line.slave = -1;
    line.fd = -1;
}

int32_t siml_fd(void)
{
    // After a slave hangup line.fd is still open, so down has to be tested to hide it from
    // callers.
    return line.down ? -1 : line.fd;
}

const char *siml_path(void)
{
    return line.path;
}
