// What the POSIX serial layer offers beyond platform/platform.h: lines that come back.
//
// Principles of operation: a line that hangs up or goes away shows in a read or a write
// (POLLHUP, EIO, ENXIO); the layer closes it and marks it down. From then on every call on
// the port returns at once, and configuring it fails, so START SERIAL PORT opens it afresh.
// A front end that wants the line back by itself calls serial_posix_reconnect on its loop:
// each line that is down has its path tried again every 500 ms, with the settings it had.
//
//   serial_posix_reconnect       try the lines that are due; how many are still down
//   serial_posix_next_try_ms     how long until serial_posix_reconnect next has a line to try
//   serial_posix_line            a port's line: down or up, and the downs and ups so far
//
// Closing a port, and the program's end with ports still open, take the exclusive mark
// (TIOCEXCL) off the line, so the next program can open it. A program that dies of a signal
// runs no exit handler: its handler of the fatal signals calls serial_posix_let_go_now
// (only ioctl, safe in a signal handler), or it lets this layer catch them.
//
//   serial_posix_let_go_now      the marks of the lines still open taken off (fatal signals)
//   serial_posix_let_go_on_fatal_signals   SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT take
//                                the marks off, then end the program as they would have
//
//   serial_posix_use_line_calls  for tests: the drain and modem-line calls of the RTS turnaround
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Tries every line that is down and due (500 ms after its last try); never waits. Returns
// how many lines are still down. Costs nothing while every line is up.
int32_t serial_posix_reconnect(void);

// Milliseconds until serial_posix_reconnect next tries a line (0: one is due now), or -1
// while no line is down: a loop with nothing else to do sleeps that long.
int64_t serial_posix_next_try_ms(void);

void serial_posix_let_go_now(void);
void serial_posix_let_go_on_fatal_signals(void);

struct PosixLineState {
    int32_t down;    // 1 while the line is down
    uint32_t downs;  // lines gone down since start, every port together
    uint32_t ups;    // lines brought back by serial_posix_reconnect
};

// 1 and *state filled for a port this layer follows; 0 otherwise.
int serial_posix_line(PlatHandle port, PosixLineState *state);

// The calls that lowering RTS makes: wait until the bytes written have left the port
// (tcdrain), then set or clear modem lines (ioctl TIOCMBIS or TIOCMBIC with the bits).
// Both answer as the system calls do (0, or -1 with errno).
struct PosixLineCalls {
    int (*drain)(int fd);
    int (*modemLines)(int fd, unsigned long request, int bits);
};

// For tests: the calls the layer makes from now on; NULL, or a NULL member, puts the
// system's back.
void serial_posix_use_line_calls(const PosixLineCalls *calls);
