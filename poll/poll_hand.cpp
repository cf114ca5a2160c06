// A hand-made request between two exchanges of the polling.
#include <cstring>

#include "poll/poll.h"

enum { HAND_ADDRESS_LIMIT = 99 };

int poll_hand_request(int32_t address, uint8_t letter, const char *payload)
{
    return poll_hand_request_as(address, letter, payload, POLL_SEQUENCE_AT_SEND);
}

int poll_hand_request_as(int32_t address, uint8_t letter, const char *payload, int32_t sequence)
{
    PollContext &p = pollContext;
    if (p.handPending == 1 || p.phase == PHASE_HAND_MADE) return 0;
    if (address < 0 || address > HAND_ADDRESS_LIMIT) return 0;
    if (sequence != POLL_SEQUENCE_AT_SEND && sequence != POLL_SEQUENCE_NONE &&
        (sequence < 0 || sequence > POLL_SEQUENCE_LIMIT))
        return 0;
    // The frame's payload: through its EOT, the only one, and it fits with its NUL.
    size_t length = strnlen(payload, POLL_PAYLOAD_SIZE);
    if (length == 0 || length >= POLL_PAYLOAD_SIZE) return 0;
    if (payload[length - 1] != POLL_EOT || memchr(payload, POLL_EOT, length - 1) != nullptr) return 0;
    p.handAddress = address;
    p.handLetter = letter;
    memcpy(p.handPayload, payload, length + 1);
    p.handSequence = sequence;
    p.handPending = 1;
    return 1;
}

void poll_hand_send(void)
{
    PollContext &p = pollContext;
    p.handPending = 0;
    // The polling's next Price status, Load Total or Reset Totals goes to the address of
    // the polling's request before it, not to this one.
    p.handSavedAddress = p.address;
    p.address = p.handAddress;
    p.commandLetter = p.handLetter;
    memcpy(p.payload, p.handPayload, sizeof p.payload);
    p.phase = PHASE_HAND_MADE;
    poll_send_request();
}

void poll_hand_end(void)
{
    PollContext &p = pollContext;
    p.phase = PHASE_SEND;
    p.address = p.handSavedAddress;
    p.handDone++;
}
