// The POSIX serial layer's port names, and why the last open failed.
#include <cstdio>
#include <cstring>

#include "platform/port_watch.h"
#include "platform/posix/posix_ports.h"

// Keeps two pieces of static state: a table from COM number to device path, and the outcome of the
// latest open. An open turns the port's name into a number and the number into a path, then
// records how it went; the message text is built from that record only on request. The table is
// read at each lookup, so a new mapping affects later opens, not a port already open.
struct PortMap {
    char paths[POSIX_PORT_LAST + 1][POSIX_PORT_PATH_SIZE];  // "" means the default device
};

// Indexed by the COM number itself. Static storage starts zeroed, so each port begins on its
// default device.
static PortMap portMap;

// The last plat_port_open: the path and what went wrong, for the front end.
static struct {
    int32_t failed;
    char path[POSIX_PORT_PATH_SIZE];
    int32_t reason;  // POSIX_OPEN_...
    int32_t error;   // errno for POSIX_OPEN_OTHER
} lastOpen;

static int known_number(int32_t comNumber)
{
    return comNumber >= POSIX_PORT_FIRST && comNumber <= POSIX_PORT_LAST;
}

int posix_port_map(int32_t comNumber, const char *path)
{
    if (!known_number(comNumber)) return 0;
    if (path == NULL) path = "";
    size_t length = strlen(path);
    // The terminator needs a place too, so 255 characters is the longest path taken; a refused one
    // leaves the earlier mapping standing.
    if (length >= POSIX_PORT_PATH_SIZE) return 0;
    memcpy(portMap.paths[comNumber], path, length + 1);
    return 1;
}

int posix_port_path(int32_t comNumber, char *out, int32_t size)
{
    if (out == NULL || size <= 0) return 0;
    out[0] = 0;
    if (!known_number(comNumber)) return 0;
    // An empty row falls back to the numbered device: COM3 gives /dev/ttyS2.
    if (portMap.paths[comNumber][0] != 0)
        snprintf(out, (size_t)size, "%s", portMap.paths[comNumber]);
    else
        snprintf(out, (size_t)size, "/dev/ttyS%d", (int)(comNumber - 1));
    return 1;
}

int posix_port_number(const char *name, int32_t *number)
{
    if (name == NULL || number == NULL || strncmp(name, "COM", 3) != 0) return 0;
    int32_t value = 0;
    const char *at = name + 3;
    if (*at == 0) return 0;
    for (; *at != 0; at++) {
        // Testing value before it grows keeps it from overflowing: at most 1000 * 10 + 9 = 10009.
        // Numbers outside the table still pass here and are refused by posix_port_path.
        if (*at < '0' || *at > '9' || value > 1000) return 0;
        value = value * 10 + (*at - '0');
    }
    *number = value;
    return 1;
}

void posix_port_note_open(const char *path, int32_t reason, int error)
{
    lastOpen.failed = reason != 0;
    // Success clears only the flag; the older path and reason stay but are no longer reported.
    if (!lastOpen.failed) return;
    snprintf(lastOpen.path, sizeof lastOpen.path, "%s", path != NULL ? path : "");
    lastOpen.reason = reason;
    lastOpen.error = error;
}

int posix_port_open_error(char *out, int32_t size)
{
    if (out == NULL || size <= 0) return 0;
    out[0] = 0;
    if (!lastOpen.failed) return 0;
    const char *reason = "";
    switch (lastOpen.reason) {
    case POSIX_OPEN_MISSING: reason = "No such file or directory"; break;
    case POSIX_OPEN_PERMISSION: reason = "Permission denied: add your user to the dialout group"; break;
    case POSIX_OPEN_NOT_SERIAL: reason = "not a serial device"; break;
    case POSIX_OPEN_IN_USE: reason = "in use by another program"; break;
    default: reason = strerror(lastOpen.error); break;
    }
    snprintf(out, (size_t)size, "%s: %s", lastOpen.path, reason);
    return 1;
}

// ---- What the field module reads ----------------------------------------------------------

int plat_watch_port_path(int32_t comNumber, char *out, int32_t size)
{
    return posix_port_path(comNumber, out, size);
}
