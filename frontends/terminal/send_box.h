// SENDB: Device > Send Request..., a hand-made request in a box over the screen, apart from
// curses.
//
// Principles of operation: three fields (the address, the command letter, the payload
// text with \xHH for any byte) are typed into; Enter reads them (field/hand_request.h) and
// shows the frame in hex, or the reason nothing could carry them (with sequence numbers on,
// the frame follows the sequence character the engine will give it, shown again as polling
// moves it on, and stands still while the question is up); Enter again sends exactly the
// frame shown, its sequence character fixed,
// except that a letter that changes the device (L, R, O, or one the tester does not know)
// first asks, naming what it does: Y sends it, N or Esc does not. The request goes to the
// poll engine, which sends it between two exchanges of the polling, and the box follows it
// (send_box_step after every pass) to its end: the reply in hex and as text, its check
// verdict and reply time, a refusal, or a time-out. Polling goes on all the while. Esc
// closes the box; the fields stay for the next time.
//
//   send_box_open    show the box, the fields as they were
//   send_box_key     a key while the box is up
//   send_box_step    after every pass: 1 when the box must be drawn again (the frame shown
//                    moved with the sequence character, or the request moved on)
//   send_box_lines   the box's lines for an inner width, at most max: their count
#pragma once

#include <cstdint>

#include "field/hand_request.h"
#include "frontends/terminal/menu_model.h"

enum {
    SEND_BOX_WIDTH = 78,  // the frame's, on 80 columns
    SEND_BOX_INNER = SEND_BOX_WIDTH - 4,
    SEND_BOX_LINE_SIZE = SEND_BOX_INNER + 1,
    SEND_BOX_TEXT_SIZE = 4 * HREQ_PAYLOAD_MAX + 8,  // the payload as typed, every byte as \xHH
    SEND_BOX_HEX_LINES = 4,                         // of the frame and of the reply
};

enum SendBoxStage { SB_EDIT, SB_CONFIRM, SB_WAIT, SB_DONE };
enum SendBoxField { SB_ADDRESS, SB_LETTER, SB_PAYLOAD, SB_FIELDS };

struct SendBox {
    int32_t open;
    int32_t stage;  // SendBoxStage
    int32_t field;  // SendBoxField being typed into
    char address[3];
    char letter[2];
    char payload[SEND_BOX_TEXT_SIZE];
    int32_t previewed;  // the frame shown is the fields': Enter sends it
    HreqRequest request;
    uint8_t frame[HREQ_FRAME_SIZE];
    int32_t frameLength;
    int32_t frameUseSequence;             // the frame shown carries a sequence character
    int32_t frameSequence;                // its number, which the request goes out with
    char message[2][SEND_BOX_LINE_SIZE];  // a reason, a question, or where the request is
};

extern SendBox sendBox;

void send_box_open(void);
void send_box_key(const MenuKey &key);
int32_t send_box_step(void);
int32_t send_box_lines(char (*lines)[SEND_BOX_LINE_SIZE], int32_t max);
