// The serial link and shared services: the gate (IRQC), the serial port table (COM) and
// the keystroke buffer (KYNP).
//
// Principles of operation: all three run on the UI thread. The gate is a one-holder lock
// on a platform semaphore, taken around every change to a receive ring or the keystroke
// ring and for the whole of com_open. Because com_open shows its error messages while it
// holds the gate, and a message box goes on dispatching the main window's messages, the
// gate can be asked for again by its own holder: irqc_enter then refuses (returns 0)
// instead of waiting for itself, and the caller does nothing this time.
//
//   irqc_init / irqc_close    make and close the semaphore
//   irqc_enter / irqc_leave   take (1) or refuse on re-entry (0); release
//   com_port_id               COM number 1..9 to PortId 1001..1009, 255 otherwise
//   com_init_table            every slot closed and unclaimed
//   com_open                  open (once) and configure a port, raise DTR and RTS; a port
//                             whose configuration fails is closed and opened afresh once
//   com_configure             new line settings on an open port, without a message: 1 applied,
//                             0 refused (the scan tries settings a port may not have)
//   com_line_settings         the settings an open port last took (the scan gives them back)
//   com_write                 one byte to an open port
//   com_flush                 the request is complete: send what the platform holds of it
//   com_read                  one received byte, through the slot's 1000-byte ring
//   com_set_rts               RTS on (1) or off (anything else)
//   com_discard_input         throw away what has arrived unread: driver and receive ring
//   com_is_open               1 when the port is open
//   com_close, com_claim, com_release
//   comOpenFailure            which step of com_open failed, while its message box is up
//   kynp_put / kynp_get       the 100-character keystroke ring
//   link_init                 every record back to program start (tests and fuzzing)
#pragma once

#include <cstdint>

#include "platform/platform.h"

// ---- Gate -----------------------------------------------------------------------------

struct Gate {
    int32_t held;
    int32_t ready;
    PlatHandle semaphore;
    int32_t semaphoreMade;  // 0 when creation failed: every wait then fails at once
};

extern Gate gate;

void irqc_init(void);
int irqc_enter(void);
void irqc_leave(void);
void irqc_close(void);

// ---- Serial port table ----------------------------------------------------------------

enum {
    COM_FIRST_PORT_ID = 1001,
    COM_LAST_PORT_ID = 1010,
    COM_SLOTS = 10,
    COM_BAD_NUMBER = 255,
    COM_RING_SIZE = 1000,
};

enum { COM_CLAIMED = 0, COM_CLAIM_BAD_ID = 1, COM_CLAIM_NOT_OPEN = 2, COM_CLAIM_TAKEN = 3 };

// Line settings as com_open and com_configure pass them on to the platform.
struct ComLineSettings {
    int32_t baudRate;
    int32_t dataBits;
    int32_t parity;
    int32_t stopBits;
};

struct PortRecord {
    PlatHandle portHandle;
    uint8_t rxRing[COM_RING_SIZE];
    int32_t rxWriteIndex;
    int32_t rxReadIndex;
    int32_t rxByteCount;
    int64_t rxDiscarded;           // bytes thrown away unread since program start, for the front end's records
    ComLineSettings lineSettings;  // the settings the port last took; baudRate 0 while it took none
};

struct PortState {
    int32_t isOpen;
    int32_t reserved;
    int32_t claimed;
};

extern PortRecord portRecords[COM_SLOTS];
extern PortState portStates[COM_SLOTS];

// Which step of com_open failed, while its message box is up: a front end that can say more
// about a failure (the path and the system's reason) tells it by this value, never by the text.
enum ComOpenFailure {
    COM_OPEN_NO_FAILURE = 0,
    COM_OPEN_FAILED_OPEN,       // "Unable to open the port"
    COM_OPEN_FAILED_CONFIGURE,  // "Unable to configure the serial port"
    COM_OPEN_FAILED_TIMEOUTS,   // "Unable to set the time-out parameters"
};

// The ComOpenFailure whose message com_open has up; COM_OPEN_NO_FAILURE at any other time.
extern int32_t comOpenFailure;

int32_t com_port_id(int32_t comNumber);
void com_init_table(void);
int com_open(int32_t portId, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits);
int com_configure(int32_t portId, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits);
// 1 and *out filled when the port is open and took settings since it was opened; 0 otherwise.
int com_line_settings(int32_t portId, ComLineSettings *out);
void com_write(int32_t portId, int32_t value);
void com_flush(int32_t portId);
int com_read(int32_t portId, uint8_t *out);
int com_set_rts(int32_t portId, int32_t on);
// Before each request and at START SERIAL PORT: the port's waiting input and the receive
// ring are emptied, so a reply is made only of bytes that arrived after its request. Returns
// the bytes thrown away (also added to rxDiscarded); 0 for a port that is not open.
int32_t com_discard_input(int32_t portId);
int com_is_open(int32_t portId);
int com_close(int32_t portId);
int com_claim(int32_t portId);
void com_release(int32_t portId);

// ---- Keystroke buffer -----------------------------------------------------------------

enum { KYNP_SIZE = 100 };

struct KeyBuffer {
    int32_t keyCount;
    int32_t keyReadIndex;
    int32_t keyWriteIndex;
    uint8_t keys[KYNP_SIZE];
};

extern KeyBuffer keyBuffer;

void kynp_put(int32_t character);
int kynp_get(uint8_t *out);

// Every record of this subsystem back to its program-start state (tests and fuzzing).
void link_init(void);

extern const char irqcBanner[];
extern const char kynpBanner[];
extern const char comBanner[];

// The fixed message texts.
extern const char linkErrorCaption[];
