// The request frame: ":" address command [sequence] payload-through-EOT check.
#include <cstring>

#include "link/link.h"
#include "poll/poll.h"

enum { TX_LIMIT = 3 };

// The number of the sequence character this request carries, or POLL_SEQUENCE_NONE: the
// engine's next while sequence numbers are on, except for a hand-made request whose character
// was fixed when the operator confirmed it.
static int32_t sequence_of_request(void)
{
    const PollContext &p = pollContext;
    if (p.phase == PHASE_HAND_MADE && p.handSequence != POLL_SEQUENCE_AT_SEND) return p.handSequence;
    return p.useSequence != 0 ? p.sequence : (int32_t)POLL_SEQUENCE_NONE;
}

uint8_t poll_check_byte(const uint8_t *bytes, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; i++) sum += bytes[i];
    return (uint8_t)((0u - sum) & 0x7F);
}

void poll_send_request(void)
{
    PollContext &p = pollContext;

    // RTS goes up before the frame is assembled, so the line driver is on in time.
    com_set_rts(p.activePort, 1);

    // The payload buffer is 500 bytes; a payload is never longer than 499 plus its NUL,
    // and strnlen keeps an unterminated buffer from being read past its end.
    int32_t payloadLength = (int32_t)strnlen(p.payload, POLL_PAYLOAD_SIZE - 1);

    int32_t n = 0;
    p.requestFrame[n++] = ':';
    p.requestFrame[n++] = (uint8_t)('0' + p.address / 10);
    p.requestFrame[n++] = (uint8_t)('0' + p.address % 10);
    p.requestFrame[n++] = p.commandLetter;
    // The reply to this request starts ":", its sequence character, its address digits.
    int32_t h = 0;
    p.replyHeader[h++] = ':';
    int32_t sequence = sequence_of_request();
    p.sequenceOut = sequence != POLL_SEQUENCE_NONE ? 1 : 0;
    if (sequence != POLL_SEQUENCE_NONE) {
        p.replyHeader[h++] = (uint8_t)(POLL_SEQUENCE_BASE + sequence);
        p.requestFrame[n++] = (uint8_t)(POLL_SEQUENCE_BASE + sequence);
        // The engine's own moves on when this request took it (a fixed one may be older).
        if (sequence == p.sequence) p.sequence = sequence + 1 > POLL_SEQUENCE_LIMIT ? 0 : sequence + 1;
    }
    p.replyHeader[h++] = p.requestFrame[1];
    p.replyHeader[h++] = p.requestFrame[2];
    p.replyHeaderLength = h;
    memcpy(&p.requestFrame[n], p.payload, (size_t)payloadLength);
    n += payloadLength;
    p.requestFrame[n] = poll_check_byte(p.requestFrame, n);
    n++;
    p.requestLength = n;

    // A clean line: what arrived before this request (a late or doubled reply, trailing
    // junk) would otherwise lead this reply and shift it and every later one. Thrown away
    // after RTS went up, which on some transceivers is itself a glitch on the receiver,
    // and before the first byte, so nothing the device sends in answer can be lost.
    com_discard_input(p.activePort);
    for (int32_t i = 0; i < n; i++) com_write(p.activePort, p.requestFrame[i]);
    // Byte by byte as the frame is written, onto the line as one piece now.
    com_flush(p.activePort);

    p.replyLength = 0;
    p.replyTimedOut = 0;
    p.replyCheckOk = 0;
    p.eotSeen = 0;
    p.echoMatched = 0;
    p.replySkipped = 0;
    p.echoBytes = 0;
    p.skipHold = 0;
    p.txCount = p.txCount + 1 > TX_LIMIT ? 0 : p.txCount + 1;
    p.awaitingReply = 1;
    p.statusDirty = 1;
    p.turnaroundPending = 1;
    p.turnaroundTicks.store(POLL_TURNAROUND_TICKS);
    p.replyTicks.store(POLL_REPLY_TICKS);
}
