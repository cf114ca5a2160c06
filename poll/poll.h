// POLL: the poll engine.
//
// Principles of operation: one record, pollContext, holds everything the engine knows.
// The UI thread calls poll_cycle every 10 ms; each call takes the exchange with the
// device one step further and returns without waiting for the line (the only wait is the
// 250 ms hold after a reply time-out). A second thread, the tick thread, does nothing but
// count the two countdowns down once every 10 ms; those two and the thread's handshake
// flags are the only words shared between threads, all atomic, and a decrement never
// undoes a reload made meanwhile by the UI thread. A front end may instead run tick_step
// itself, once just before each poll_cycle, with no tick thread: the same countdowns.
//
// A hand-made request (the field kit's Send Request) waits in pollContext for the next
// phase 0, the moment between two exchanges of the polling (Price's two are one here), and
// goes out in place of the function's request, framed and collected as every request; its
// exchange ends in a phase of its own that calls no view and moves no counter, and puts
// back the polling's address, which the next Price status, Load Total or Reset Totals
// request goes to. With none waiting, phase 0 is what it always was.
//
// A reply answers its request: it is taken from a ":" followed by the request's sequence
// character (when it carried one) and its address digits; what comes before is thrown away
// and counted, and a run equal to the request frame (a two-wire line's echo) is dropped, as
// is one that lost its end on the line (an echo cut short). The views read a reply as its
// request was sent: one byte later when that request carried a sequence character, whatever
// the operator has chosen since. The reply's check byte is verified as it completes the reply
// and the view is told when it was wrong (the cell is marked so), never left unread.
//
// A request goes out only on a port that is open: with none started, or the started one not
// open (its START found no device), the steps do nothing, so nothing is counted as sent.
//
//   poll_init          every field back to 0, as at program start (tests and fuzzing)
//   poll_send_request  frame the request in pollContext, write it with RTS raised, arm the exchange
//   poll_cycle         one step of the exchange: turnaround, reply collection, time-out, phase action
//   poll_line_back     the port's line came back: an exchange under way ends at the next step
//   poll_hand_request  a hand-made request, sent at the next phase 0 between two exchanges of the polling
//   poll_hand_request_as  the same with the sequence character the operator confirmed
//   bank_increment     the next bank (or sale group, for Sale Info)
//   tick_step          one tick: both countdowns down by one where not 0
//   tick_thread        the tick thread's body (started by the front end)
//   tick_stop          the stop handshake: 1 when the thread ended, 0 after giving up
#pragma once

#include <atomic>
#include <cstdint>

enum PollFunction {
    FN_CURRENT_VOLUME = 0,
    FN_STORED_TOTALS = 1,
    FN_SALE_INFO = 2,
    FN_PRICE = 3,
    FN_LOAD_TOTAL = 4,
    FN_RESET_TOTALS = 5,
    FN_METER_TOTALS = 6,
    FN_FLOW_RATE = 7,
    FN_STATUS = 8,
    FN_DISPENSER_TYPE = 90,
};

// What the next dispatch of poll_cycle does: 0 sends a request, every other phase names the
// request that is out and is run once its reply is complete or has timed out.
enum PollPhase {
    PHASE_SEND = 0,            // idle: build and send the request of function
    PHASE_CURRENT_VOLUME = 1,  // "V" out: reply to disp_current_volume, pumpInBank steps
    PHASE_STORED_TOTALS = 2,   // "T" out: reply to disp_stored_totals, pumpInBank steps
    PHASE_SALE_INFO = 3,       // "S" out: reply to disp_sale_info, salePump steps
    PHASE_LOAD_TOTAL = 4,      // "L" out: fall back from Load Total; no view
    PHASE_DISPENSER_TYPE = 4,  // "O" out: the same phase, fall back from the dispenser type
    PHASE_RESET_TOTALS = 5,    // "R" out: fall back from Reset Totals; no view
    PHASE_PRICE_STATUS = 6,    // "Z" out: keep the statuses, send "P" in the same call
    PHASE_PRICE = 7,           // "P" out: reply to disp_price, pumpInBank steps
    PHASE_METER_TOTALS = 8,    // "M" out: reply to disp_meter_totals, pumpInBank steps
    PHASE_FLOW_RATE = 9,       // "F" out: reply to disp_flow_rate, pumpInBank steps
    PHASE_STATUS = 10,         // "Y" out: reply to disp_status, pumpInBank steps
    PHASE_HAND_MADE = 11,      // a hand-made request out: no view, the polling's address back

    // Any higher value is reset to PHASE_SEND.
    PHASE_LAST = PHASE_HAND_MADE,
};

// The command letters of the requests; phase 4's two one-shots are told apart by theirs.
enum PollLetter {
    LETTER_CURRENT_VOLUME = 'V',
    LETTER_STORED_TOTALS = 'T',
    LETTER_SALE_INFO = 'S',
    LETTER_PRICE_STATUS = 'Z',
    LETTER_PRICE = 'P',
    LETTER_LOAD_TOTAL = 'L',
    LETTER_RESET_TOTALS = 'R',
    LETTER_METER_TOTALS = 'M',
    LETTER_FLOW_RATE = 'F',
    LETTER_STATUS = 'Y',
    LETTER_DISPENSER_TYPE = 'O',
};

enum {
    POLL_EOT = 0x04,
    POLL_PAYLOAD_SIZE = 500,
    POLL_FRAME_SIZE = 512,
    POLL_REPLY_SIZE = 500,
    POLL_TURNAROUND_TICKS = 3,
    POLL_REPLY_TICKS = 100,
    POLL_TIMEOUT_HOLD_MS = 250,
    POLL_TICK_MS = 10,
    POLL_STOP_WAITS = 1000,
    POLL_HEADER_SIZE = 4,
    POLL_SKIP_LIMIT = 500,  // bytes an exchange may throw away before it ends as timed out
    POLL_SEQUENCE_LIMIT = 95,
    POLL_SEQUENCE_BASE = 0x20,  // the sequence character of number n is POLL_SEQUENCE_BASE + n
};

// The sequence character of a hand-made request: the engine's own when it goes out, none,
// or (0..95) the one the operator was shown and confirmed.
enum { POLL_SEQUENCE_AT_SEND = -1, POLL_SEQUENCE_NONE = -2 };

// Everything the UI thread alone touches: a plain record, so that it can be set back to
// program start by value and no field can be forgotten.
struct PollState {
    int32_t activePort;        // PortId started by START SERIAL PORT; 0: no port
    int32_t function;          // PollFunction
    int32_t previousFunction;  // fall-back after a one-shot
    int32_t phase;             // PollPhase
    int32_t device;            // 0..9: addresses device and device + 10
    int32_t address;           // 0..19 (0..99 for a hand-made request), of the latest request
    int32_t bank;              // 0..3
    int32_t pumpInBank;        // 0..7
    int32_t saleGroup;         // 0..7
    int32_t salePump;          // 0..3
    int32_t pump;              // 0..15, of the latest pump request
    uint8_t commandLetter;
    char payload[POLL_PAYLOAD_SIZE];
    uint8_t requestFrame[POLL_FRAME_SIZE];
    int32_t requestLength;  // bytes of requestFrame last written
    int32_t useSequence;
    int32_t sequence;     // 0..95
    int32_t sequenceOut;  // 1: the request out carried a sequence character (its reply is read so)
    uint8_t reply[POLL_REPLY_SIZE];
    int32_t replyLength;  // 0..500
    int32_t eotSeen;
    int32_t awaitingReply;
    int32_t turnaroundPending;
    int32_t replyTimedOut;
    int32_t replyCheckOk;  // the reply just completed ended in its right check byte
    int32_t txCount;       // 0..3
    int32_t rxCount;       // 0..3
    int32_t statusDirty;
    uint8_t savedStatuses[16];
    char dispenserType[16];
    // Reply matching: the start that a reply to the request out must have, and what the
    // exchange has thrown away so far (read by the front ends' records).
    uint8_t replyHeader[POLL_HEADER_SIZE];  // ":" [sequence character] two address digits
    int32_t replyHeaderLength;              // 3, or 4 with a sequence character
    int32_t echoMatched;                    // latest bytes taken that equal the request's first bytes
    int32_t replySkipped;                   // bytes of this exchange that started no reply to it
    int32_t echoBytes;                      // bytes of this exchange that were the request's own echo
    int32_t skipHold;                       // the line came back: the time-out under way ends without its hold
    int64_t skippedTotal;                   // replySkipped and echoes, added up since start (for the records)
    int64_t echoTotal;
    // A hand-made request: waiting for the next phase 0 while handPending is 1.
    int32_t handPending;
    int32_t handAddress;  // 0..99
    uint8_t handLetter;
    char handPayload[POLL_PAYLOAD_SIZE];  // NUL-terminated, EOT its last character
    int32_t handSavedAddress;             // the polling's address while the hand-made request is out
    int32_t handSequence;  // POLL_SEQUENCE_AT_SEND, POLL_SEQUENCE_NONE, or the sequence character's number 0..95
    int32_t handDone;      // hand-made exchanges ended (replied or timed out) since start
};

// The engine's record: the plain part and the four words shared with the tick thread.
struct PollContext : PollState {
    std::atomic<int32_t> turnaroundTicks;
    std::atomic<int32_t> replyTicks;
    std::atomic<int32_t> tickRun;
    std::atomic<int32_t> tickAlive;
};

extern PollContext pollContext;

// Every field back to 0, as at program start (for tests and fuzzing).
void poll_init(void);

// Check byte of a frame: (-sum) AND 0x7F over the length bytes given.
uint8_t poll_check_byte(const uint8_t *bytes, int32_t length);

void poll_send_request(void);
void poll_cycle(void);
void poll_line_back(void);
void bank_increment(void);

// 1 when the request is taken for the next phase 0; 0 when one is already waiting or out,
// or the address, letter or payload is not one a frame can carry (the address outside
// 0..99, a payload that does not end in its only EOT or does not fit).
int poll_hand_request(int32_t address, uint8_t letter, const char *payload);
// The same with its sequence character fixed (POLL_SEQUENCE_NONE, or 0..95), so that the frame
// that goes out is the one the operator confirmed, however far the polling has moved the
// engine's own since; POLL_SEQUENCE_AT_SEND is poll_hand_request.
int poll_hand_request_as(int32_t address, uint8_t letter, const char *payload, int32_t sequence);
// poll_cycle's phase 0 with a hand-made request waiting, and the end of its exchange.
void poll_hand_send(void);
void poll_hand_end(void);

void tick_step(void);
void tick_thread(void);
int tick_stop(void);

extern const char pollBanner[];
