// HREQ: a hand-made request (Device > Send Request... in both programs, and
// ventra-tester --send): the operator's address, command letter and payload text made into a
// request, shown as the frame it will be, handed to the poll engine, and its outcome.
//
// Principles of operation: the text is read here (an address 00 to 99, a letter A to Z, a
// payload in which \xHH stands for any byte and \\ for a backslash, with its EOT added when
// it does not end in one) and refused with a reason when no request could carry it. The
// engine frames it as every request (poll_hand_request) and sends it between two exchanges
// of the polling, so its exchange reaches the Line view, the log and the statistics as any
// other. hreq_follow, after every poll step, notes when it went out and when its exchange
// ended; the outcome (the reply with its check verdict and reply time, a time-out, or a
// request the line did not take) is read from the Line view's events of that exchange.
// Letters that change the device (L, R, O) and letters the tester does not know want the
// operator's yes first; the front end asks, naming what the letter does. The frame the
// operator is shown carries the sequence character the engine will give it; the front end
// shows it again when polling moves that character on, and sends it with the character
// shown (hreq_send_as), so the frame confirmed is the frame sent.
//
// The request's echo is recognised as the engine recognises every echo: a run equal to the
// frame as it went out, before the reply starts. A reply equal byte for byte to its request
// therefore cannot be told from its echo: it is dropped as one and the exchange times out;
// the outcome says that the request came back and nothing else (echoBytes).
//
//   hreq_parse          the operator's three texts as a request: 1, or 0 with the reason
//   hreq_changes_device 1 for a letter that must be confirmed: L, R, O, or one the tester does not know
//   hreq_letter_text    what a letter does, for the confirmation and the box
//   hreq_letter_payload the payload the device expects with a letter, for both boxes
//   hreq_frame          the frame the engine will write, with the sequence character given
//   hreq_hex            bytes as "3A 30 33 ..."
//   hreq_send           hand it to the engine: 1, or 0 when one is already waiting or out
//   hreq_send_as        the same, the frame fixed as hreq_frame made it with the sequence given
//                       (what the operator was shown and confirmed is what goes out)
//   hreq_follow         after every poll step: the request's way out and its outcome
//   hreq_state          HREQ_IDLE, HREQ_WAITING (for the next phase 0), HREQ_OUT, HREQ_ENDED
//   hreq_outcome        the ended exchange: 1 with the reply (or what the time-out held)
//   hreq_outcome_text   what became of it, in a sentence
//   hreq_init           back to idle (tests)
#pragma once

#include <cstdint>

#include "field/line_view.h"
#include "poll/poll.h"

enum {
    HREQ_PAYLOAD_MAX = POLL_PAYLOAD_SIZE - 2,  // bytes before the EOT (the buffer keeps the EOT and a NUL)
    HREQ_FRAME_SIZE = POLL_FRAME_SIZE,
};

enum HreqState { HREQ_IDLE, HREQ_WAITING, HREQ_OUT, HREQ_ENDED };

enum HreqEnd { HREQ_REPLY, HREQ_TIMEOUT, HREQ_UNSENT };

struct HreqRequest {
    int32_t address;                  // 0..99
    uint8_t letter;                   // 'A'..'Z'
    char payload[POLL_PAYLOAD_SIZE];  // through its EOT, NUL-terminated
    int32_t payloadLength;            // bytes through the EOT
};

struct HreqOutcome {
    int32_t end;                    // HreqEnd
    int32_t checkOk;                // a reply's check byte is right
    int32_t refused;                // the reply is the device's refusal (":" address "?" letter)
    double replyMs;                 // from the request's last byte written to the reply's check byte read
    LviewEvent reply;               // the reply, or what the time-out held
    uint8_t sent[HREQ_FRAME_SIZE];  // the request as it went out
    int32_t sentLength;
    int32_t echoBytes;  // bytes dropped as the request's own echo in its exchange
};

void hreq_init(void);
int hreq_parse(const char *address, const char *letter, const char *payload, HreqRequest *out, char *error,
               int32_t size);
int32_t hreq_changes_device(uint8_t letter);
const char *hreq_letter_text(uint8_t letter);
const char *hreq_letter_payload(uint8_t letter);
int32_t hreq_frame(const HreqRequest *request, int32_t useSequence, int32_t sequence, uint8_t *frame);
void hreq_hex(const uint8_t *bytes, int32_t length, char *out, int32_t size);
int hreq_send(const HreqRequest *request);
int hreq_send_as(const HreqRequest *request, int32_t useSequence, int32_t sequence);
void hreq_follow(void);
int32_t hreq_state(void);
int hreq_outcome(HreqOutcome *out);
void hreq_outcome_text(const HreqOutcome *outcome, char *out, int32_t size);
