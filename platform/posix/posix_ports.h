// The POSIX serial layer's port names, and why the last open failed.
//
// Principles of operation: the core names a port "COM%d", as on Windows. Here COM n is
// the device /dev/ttyS(n-1) unless the front end has mapped that number to another path
// (a USB adapter, a pseudo-terminal). The mapping is a fixed table, set before the port
// is opened; plat_port_open reads it. When an open fails, the serial layer notes the path
// and the reason here, and the front end asks for them as one line of text.
//
//   posix_port_map         map COM comNumber to path (NULL or "" restores the default)
//   posix_port_path        the path COM comNumber stands for, for messages
//   posix_port_number      the number of a "COM%d" name
//   posix_port_note_open   the serial layer's record of an open: failed and why, or not
//   posix_port_open_error  the path and the reason of the last open that failed
//
// What a line does after it went down (reconnect, its state) is the serial layer's own:
// platform/posix/serial_posix.h.
#pragma once

#include <cstdint>

enum { POSIX_PORT_FIRST = 1, POSIX_PORT_LAST = 10, POSIX_PORT_PATH_SIZE = 256 };

// 1 when mapped; 0 for a number outside 1..10 or a path too long for the table.
int posix_port_map(int32_t comNumber, const char *path);

// Copies the path of COM comNumber into out (NUL-terminated, cut to size). 1 when the
// number is one the table names, 0 otherwise (out then holds "").
int posix_port_path(int32_t comNumber, char *out, int32_t size);

// "COM" followed by a decimal number and nothing else: 1 and *number set; 0 otherwise.
int posix_port_number(const char *name, int32_t *number);

enum { POSIX_OPEN_MISSING = 1, POSIX_OPEN_PERMISSION, POSIX_OPEN_NOT_SERIAL, POSIX_OPEN_IN_USE, POSIX_OPEN_OTHER };

// The outcome of an open of path: reason 0 when it succeeded, else a POSIX_OPEN_ reason and
// the errno (read for POSIX_OPEN_OTHER).
void posix_port_note_open(const char *path, int32_t reason, int error);

// "PATH: reason" of the last plat_port_open, into out, when it failed: 1. 0 when it succeeded
// (out then holds ""). Reasons: "No such file or directory", "Permission denied: add your
// user to the dialout group", "not a serial device", "in use by another program", or the
// system's text for anything else.
int posix_port_open_error(char *out, int32_t size);
