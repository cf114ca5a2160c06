// SIML: the simulator's end of the line, a pseudo-terminal or a real serial device.
//
// Principles of operation: on a pseudo-terminal the simulator holds the master and keeps
// a slave descriptor of its own open for the whole run, so that the tester closing and
// reopening the slave never hangs the line up. A hang-up on purpose (the "hangup" fault)
// uses TIOCVHANGUP on that slave: every open descriptor of the slave, the tester's
// included, sees the hang-up (poll gives POLLHUP, read gives 0), while the pseudo-terminal
// and its path stay; after a moment the simulator reopens its own slave and the tester can
// reopen the same path. Where TIOCVHANGUP is refused, the whole pseudo-terminal is closed and
// a new one made: its path changes, and the --link follows it. On a serial device a hang-up
// closes the device (dropping DTR) and reopens it.
//
//   siml_open_pty     a new pseudo-terminal in raw mode, master non-blocking
//   siml_set_own      the settings the simulator's own end of a pseudo-terminal starts with
//   siml_far_settings what the other end of a pseudo-terminal set (1 read)
//   siml_open_device  a serial device with the given settings, raw, non-blocking
//   siml_hangup       take the line down (1 done)
//   siml_restore      bring it back up (1 done); the path may have changed, and the link follows
//   siml_link         make a symbolic link to the line's path, kept pointing at it (1 made;
//                     else why not: only an old symbolic link is ever replaced)
//   siml_close        close everything and remove the link
//   siml_fd           the descriptor to read and write, -1 while down
//   siml_path         the pseudo-terminal's slave path, or the device's
//   siml_configure    raw mode with the given settings on any terminal descriptor
#pragma once

#include <cstdint>

struct SimlSettings {
    int32_t baud;      // 9600, 4800, 2400, 1200
    int32_t dataBits;  // 7, 8
    int32_t parity;    // 0 none, 1 odd, 2 even
    int32_t stopBits;  // 1, 2
};

int32_t siml_open_pty(void);
void siml_set_own(const SimlSettings *settings);
// A pseudo-terminal keeps only the rate, the stop bits and PARODD of what its tester set
// (the data bits read 8 and parity enable off whatever was asked): those come from it,
// the data bits from own, the parity odd when PARODD is set, else own's unless that is
// odd, then none.
int32_t siml_far_settings(const SimlSettings *own, SimlSettings *far);
int32_t siml_open_device(const char *path, const SimlSettings *settings);
int32_t siml_hangup(void);
int32_t siml_restore(void);
int32_t siml_link(const char *path, const char **why);
void siml_close(void);
int32_t siml_fd(void);
const char *siml_path(void);
int32_t siml_configure(int32_t fd, const SimlSettings *settings);
