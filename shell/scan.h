// SCAN: find the device by trying every line setting and address with the Price status
// request "Z", which changes nothing in the device.
//
// Principles of operation: one record, scanState, and a step function that the front
// end's loop calls with its own clock in milliseconds (every 10 ms or oftener, or when the
// port has bytes and by scan_wake_ms), so the scan never blocks: a step configures the
// port, sends a probe, or takes what has arrived and ends a probe whose reply is complete
// or whose wait is over. A probe waits the request's and the longest Z reply's time on the
// wire at the setting (start bit, data bits, parity, stop bit per character) plus
// SCAN_MARGIN_MS for the device and the host. The settings go most common first (9600,
// 4800, 2400, 1200; none, even, odd; 8 then 7 data bits; 1 stop bit), addresses 00 to 19
// at each.
//
// The bytes of one setting are one stream, read across its probes: a reply framed to an
// address 00..19 (":" address digits ... EOT check byte) with a good check byte is a device
// found at that address, a refusal (":" address "?" letter EOT check) too, whether it
// answers the probe out or an earlier one (a late reply); a Z request's frame is a probe's
// echo, and the start of the probe out cut short by a new ":" (an echo that lost its last
// bytes) is one too; every other byte is noise at that setting. A reply counts only at the
// setting it was heard at, and only for an address already probed there: a reply to an
// address not yet probed answers a probe of the setting before and is passed over. So
// that a late reply to the last probes is heard at the setting it answers, a setting ends
// with a drain: the scan listens until SCAN_LATE_MS after the last probe left the wire
// before it changes the port (sooner once every address has answered). A setting the port
// refuses is reported and skipped. By default the scan ends after the first setting that
// found a device (all its addresses and its drain done); a full scan tries every setting.
//
// While it runs the poll engine has no port (pollContext.activePort is 0, the status line
// says so) and its exchange under way ends as timed out; at the end the port has back
// exactly the settings it had (or is closed if it was not open) and activePort is
// restored. serialSettings and the device pair change only through scan_apply.
//
//   scan_settings_count / scan_setting   the table of line settings, in the order tried
//   scan_probe_ms        how long a probe at a setting waits, all told
//   scan_drain_ms        how much longer a setting's last probe is listened to, for late replies
//   scan_start           take the port from the poll engine and begin: 1 begun, 0 port unusable
//   scan_step            one step at time nowMs: 1 while running, 0 once done
//   scan_wake_ms         when the next step is due if no byte arrives (-1: none)
//   scan_running         1 from scan_start until the scan has ended
//   scan_stop            end at once (the operator's Esc), port and poll engine given back
//   scan_time_left_ms    the longest the rest can take, for a progress display
//   scan_apply           a found device's setting and pair into serialSettings and pollContext.device
//   scan_status_text     the line for the operator: what is being tried and the time left, or how it ended
//   scan_result_text     a result as a line of the list the front ends show
//   scan_init            back to program start (tests)
#pragma once

#include <cstdint>

#include "link/link.h"

enum {
    SCAN_ADDRESSES = 20,
    SCAN_SETTINGS = 24,
    SCAN_REQUEST_BYTES = 6,   // ":" address address "Z" EOT check
    SCAN_LONGEST_REPLY = 24,  // the Z reply without a sequence character (the scan sends none)
    SCAN_MARGIN_MS = 50,
    SCAN_LATE_MS = 200,  // a reply begun this long after its probe left the wire is still heard at its setting
    SCAN_REPLY_SIZE = 64,
    SCAN_READS_PER_STEP = 256,
    SCAN_MAX_RESULTS = SCAN_SETTINGS * (SCAN_ADDRESSES + 2),  // every find, one noise and one refusal a setting
};

enum ScanPhase {
    SCAN_IDLE = 0,
    SCAN_CONFIGURE = 1,  // the next setting goes on the port
    SCAN_SEND = 2,       // the probe of the current address goes out
    SCAN_WAIT = 3,       // the probe is out: its reply is collected until the deadline
    SCAN_DRAIN = 4,      // the setting's probes are done: late replies are collected until the deadline
    SCAN_DONE = 5,
};

enum ScanKind {
    SCAN_FOUND_OK = 0,       // a reply to the probe with a good check byte
    SCAN_FOUND_REFUSAL = 1,  // ":" address "?" letter EOT check
    SCAN_NOISE = 2,          // bytes at a setting that framed nothing
    SCAN_REFUSED = 3,        // the port refused the setting
};

enum ScanEnd { SCAN_END_NONE = 0, SCAN_END_COMPLETE = 1, SCAN_END_STOPPED = 2 };

struct ScanSetting {
    int32_t baudRate;
    int32_t parity;  // 0 none, 1 odd, 2 even (as SerialSettings)
    int32_t dataBits;
    int32_t stopBits;
};

struct ScanResult {
    int32_t kind;     // ScanKind
    int32_t setting;  // index into the settings table
    int32_t address;  // found: 0..19
    int32_t bytes;    // noise: bytes that framed nothing
};

struct ScanState {
    int32_t phase;  // ScanPhase
    int32_t end;    // ScanEnd, once phase is SCAN_DONE
    int32_t full;
    int32_t portId;
    int32_t setting;
    int32_t address;
    int64_t deadlineMs;
    int64_t rtsDownMs;  // the request is on the wire by then: RTS goes down
    int64_t sentMs;     // when the probe out was sent
    int32_t rtsUp;
    int32_t extended;    // the wait was lengthened once for a reply under way
    int32_t moreToRead;  // the last step stopped reading at SCAN_READS_PER_STEP
    int32_t probesDone;
    int32_t probesTotal;
    uint8_t request[SCAN_REQUEST_BYTES];
    uint8_t reply[SCAN_REPLY_SIZE];  // the setting's bytes not yet framed: a reply under way
    int32_t replyLength;
    int32_t settingNoise;       // noise bytes at the current setting
    int32_t settingFinds;       // devices found at the current setting
    uint32_t settingFoundMask;  // their addresses, bit n for address n
    int32_t devicesFound;
    int32_t resultCount;
    ScanResult results[SCAN_MAX_RESULTS];
    // The poll engine's and the port's state before the scan, given back at its end.
    int32_t savedActivePort;
    int32_t portWasOpen;
    int32_t portSettingsKnown;
    ComLineSettings portSettings;
};

extern ScanState scanState;

int32_t scan_settings_count(void);
ScanSetting scan_setting(int32_t index);
int32_t scan_probe_ms(ScanSetting setting);
int32_t scan_drain_ms(ScanSetting setting);
int scan_start(int32_t portId, int32_t full, int64_t nowMs);
int scan_step(int64_t nowMs);
int64_t scan_wake_ms(void);
int scan_running(void);
void scan_stop(void);
int64_t scan_time_left_ms(void);
int scan_apply(int32_t resultIndex);
void scan_status_text(char *out, int32_t size, const char *useHint);
void scan_result_text(int32_t index, char *out, int32_t size);
void scan_init(void);
