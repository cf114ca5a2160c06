// The seam between the portable core and the operating system.
//
// Principles of operation: the core (poll/, screen/, link/, shell/) never includes an
// operating-system header. Everything it needs from outside is one of the calls below.
// Each platform implements them once (platform/posix, platform/win32) and the unit tests
// link a recording fake (tests/fake) in their place; the choice is made at link time.
//
// Results follow the core's convention: 1 for success, 0 for failure, unless a call
// lists its own codes.
#pragma once

#include <cstdint>

// An opaque handle: a file descriptor, a Win32 HANDLE, or a fake's slot number.
typedef intptr_t PlatHandle;

// ---- Serial device ----------------------------------------------------------------

// Opens the device named name ("COM1" .. "COM10") for reading and writing, exclusively.
// 1 and *port set when opened; 0 when it does not exist or another program holds it.
int plat_port_open(const char *name, PlatHandle *port);

// Applies line settings at once. parity: 0 none, 1 odd, 2 even. stopBits: 1 or 2.
// dataBits: 7 or 8 (the low 8 bits of the setting). Flow control off, receiver on.
// 1 when applied, 0 when the port refused them (the previous settings stay).
int plat_port_configure(PlatHandle port, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits);

// Makes reads return at once with what has arrived, and bounds a write to 10 ms per byte
// plus 1000 ms. 1 when applied, 0 on failure.
int plat_port_set_timeouts(PlatHandle port);

// Raise DTR, raise RTS: the modem lines set once at open. Results are not examined.
void plat_port_raise_dtr(PlatHandle port);
void plat_port_raise_rts(PlatHandle port);

// RTS for half-duplex direction control: on 1 raises it, 0 lowers it. A platform whose
// driver returns from writes before the bytes have left waits for them before lowering.
void plat_port_set_rts(PlatHandle port, int on);

// Sends one byte, waiting at most the write time-out. Failures are not reported. A
// platform may hold the bytes of a request and send them together at plat_port_flush, or
// at the port's next other call, whichever comes first.
void plat_port_write_byte(PlatHandle port, uint8_t value);

// The request is complete: sends whatever plat_port_write_byte still holds.
void plat_port_flush(PlatHandle port);

// Copies up to size bytes that have already arrived into buffer and returns how many.
// Never blocks; 0 when nothing is there, on any error and on a line that has gone away.
int32_t plat_port_read(PlatHandle port, uint8_t *buffer, int32_t size);

// Throws away every byte that has arrived and not been read yet (in the driver and in
// any read-ahead of this layer), so that what is read next arrived after this call.
// Returns how many bytes were thrown away, as far as the platform can tell (0 when unknown).
int32_t plat_port_discard_input(PlatHandle port);

// 1 when the port was closed, 0 when closing failed.
int plat_port_close(PlatHandle port);

// ---- Semaphore (the gate's) -------------------------------------------------------

enum { PLAT_SEM_TAKEN = 0, PLAT_SEM_BUSY = 1, PLAT_SEM_FAILED = 2 };

// A one-holder semaphore, initially free. 1 and *semaphore set, or 0 when it cannot be made.
int plat_semaphore_create(PlatHandle *semaphore);
// One try without waiting: PLAT_SEM_TAKEN, PLAT_SEM_BUSY, or PLAT_SEM_FAILED (bad or closed handle).
int plat_semaphore_try_take(PlatHandle semaphore);
void plat_semaphore_release(PlatHandle semaphore);
void plat_semaphore_close(PlatHandle semaphore);

// ---- Time and threads -------------------------------------------------------------

void plat_sleep_ms(int32_t milliseconds);

// Starts entry on a new thread with the given stack size; the thread ends when entry
// returns. Used by the front ends to start the tick thread. 1 started, 0 not.
int plat_thread_start(void (*entry)(void), uint32_t stackSize);

// ---- Operator's side (the front end's) ----------------------------------------------

// A modal message with an OK button; returns when the operator has closed it. Messages
// for the main window go on being handled meanwhile, as a Windows message box does.
void plat_message_box(const char *caption, const char *text);

// Cells of the screen grid: rows top to bottom and columns left to right, both inclusive.
struct PlatArea {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

// The cells of area changed: repaint them. erase 1 asks for their background to be
// erased first. A clear names the whole grid. A repaint also draws the cursor's cell,
// wherever the cursor then is; the cell it left is named once, when it first moves.
void plat_screen_changed(int erase, PlatArea area);

// The status line text: the main window's title.
void plat_set_title(const char *text);

// Help > About: opens a further About window.
void plat_open_about(void);

// File > Exit: the shut-down sequence (close the gate, stop the timer, stop the tick
// thread, end the message loop).
void plat_shutdown(void);
