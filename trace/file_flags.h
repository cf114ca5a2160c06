// The C library's file calls are the same on both systems but for a few names, which the
// Windows C runtime lacks: no sockets among file kinds and none of these open flags (a
// FIFO there does not make open wait). O_BINARY, Windows's own, keeps every byte as it is
// instead of turning "\n" into "\r\n".
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#ifndef S_ISSOCK
#define S_ISSOCK(mode) 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif
