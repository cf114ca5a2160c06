// The POSIX serial layer's port names.
//
// Principles of operation: the core names a port "COM%d", as on Windows. Here COM n is
// the device /dev/ttyS(n-1) unless the front end has mapped that number to another path
// (a USB adapter, a pseudo-terminal). The mapping is a fixed table, set before the port
// is opened; plat_port_open reads it.
//
//   posix_port_map    map COM comNumber to path (NULL or "" restores the default)
//   posix_port_path   the path COM comNumber stands for, for messages
#pragma once

#include <cstdint>

enum { POSIX_PORT_FIRST = 1, POSIX_PORT_LAST = 10, POSIX_PORT_PATH_SIZE = 256 };

// 1 when mapped; 0 for a number outside 1..10 or a path too long for the table.
int posix_port_map(int32_t comNumber, const char *path);

// Copies the path of COM comNumber into out (NUL-terminated, cut to size). 1 when the
// number is one the table names, 0 otherwise (out then holds "").
int posix_port_path(int32_t comNumber, char *out, int32_t size);
