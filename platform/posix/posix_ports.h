// The POSIX serial layer's port names.
//
// Principles of operation: the core names a port "COM%d", as on Windows. Here COM n is
// the device /dev/ttyS(n-1) unless the front end has mapped that number to another path
// (a USB adapter, a pseudo-terminal). The mapping is a fixed table, set before the port
// is opened; plat_port_open reads it.
//
//   posix_port_map    map COM comNumber to path (NULL or "" restores the default)
//   posix_port_path   the path COM comNumber stands for, for messages
//
// Lines that hang up or go away: the layer sees it in a read or a write (POLLHUP, EIO,
// ENXIO), closes the line and marks it down; from then on every call on the port returns at
// once, and configuring it fails, so START SERIAL PORT opens it afresh. A front end that
// wants the line back by itself calls posix_port_reconnect on its loop: each line that is
// down has its path tried again every 500 ms, with the settings it had.
//
//   posix_port_reconnect   try the lines that are due; how many are still down
//   posix_port_next_try_ms  how long until posix_port_reconnect next has a line to try
//   posix_port_line        a port's line: down or up, and the downs and ups so far
//   posix_port_open_error  the path and the reason of the last open that failed
//
// Closing a port, and the program's end with ports still open, take the exclusive mark
// (TIOCEXCL) off the line, so the next program can open it.
//
//   posix_port_use_line_calls  for tests: the drain and modem-line calls of the RTS turnaround
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum { POSIX_PORT_FIRST = 1, POSIX_PORT_LAST = 10, POSIX_PORT_PATH_SIZE = 256 };

// 1 when mapped; 0 for a number outside 1..10 or a path too long for the table.
int posix_port_map(int32_t comNumber, const char *path);

// Copies the path of COM comNumber into out (NUL-terminated, cut to size). 1 when the
// number is one the table names, 0 otherwise (out then holds "").
int posix_port_path(int32_t comNumber, char *out, int32_t size);

// Tries every line that is down and due (500 ms after its last try); never waits. Returns
// how many lines are still down. Costs nothing while every line is up.
int32_t posix_port_reconnect(void);

// Milliseconds until posix_port_reconnect next tries a line (0: one is due now), or -1
// while no line is down: a loop with nothing else to do sleeps that long.
int64_t posix_port_next_try_ms(void);

struct PosixLineState {
    int32_t down;   // 1 while the line is down
    uint32_t downs; // lines gone down since start, every port together
    uint32_t ups;   // lines brought back by posix_port_reconnect
};

// 1 and *state filled for a port this layer follows; 0 otherwise.
int posix_port_line(PlatHandle port, PosixLineState *state);

enum { POSIX_OPEN_MISSING = 1, POSIX_OPEN_PERMISSION, POSIX_OPEN_NOT_SERIAL, POSIX_OPEN_IN_USE, POSIX_OPEN_OTHER };

// "PATH: reason" of the last plat_port_open, into out, when it failed: 1. 0 when it succeeded
// (out then holds ""). Reasons: "No such file or directory", "Permission denied: add your
// user to the dialout group", "not a serial device", "in use by another program", or the
// system's text for anything else.
int posix_port_open_error(char *out, int32_t size);

// The calls that lowering RTS makes: wait until the bytes written have left the port
// (tcdrain), then set or clear modem lines (ioctl TIOCMBIS or TIOCMBIC with the bits).
// Both answer as the system calls do (0, or -1 with errno).
struct PosixLineCalls {
    int (*drain)(int fd);
    int (*modemLines)(int fd, unsigned long request, int bits);
};

// For tests: the calls the layer makes from now on; NULL, or a NULL member, puts the
// system's back.
void posix_port_use_line_calls(const PosixLineCalls *calls);
