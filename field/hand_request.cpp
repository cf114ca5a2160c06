// A hand-made request: the operator's text, the frame, the engine, the outcome.
#include "field/hand_request.h"

#include <cstdio>
#include <cstring>

// Turns the operator's three texts into a request and follows one such request at a time through
// the poll engine. hreq_parse fills an HreqRequest, hreq_frame shows its bytes, and hand_over
// gives it to the engine and marks where the engine's counter and the Line view stood. hreq_follow
// must then run after every poll step: it compares those marks with pollContext and the Line
// view's events to move the shared record from waiting to out to ended. Only then does
// hreq_outcome give a result.
enum { ADDRESS_LIMIT = 99 };

// The one request followed. The marks are set by hand_over, requestEvent and the sent frame once
// it is out, and the rest of the outcome when its exchange ends.
struct HreqRecord {
    int32_t state;
    int32_t doneAt;         // pollContext.handDone when the request was handed over
    uint64_t eventsAt;      // the Line view's events then
    uint64_t requestEvent;  // the Line view's event of the request as it went out
    HreqOutcome outcome;
};

static HreqRecord hreq;

struct LetterText {
    uint8_t letter;
    // 1 when the letter alters the device, so that it needs the operator's yes.
    int32_t changes;
    const char *text;
    const char *payload;  // what the device expects before the EOT
};

// What the tester's own requests do with each letter, and the payload each carries.
static const LetterText letters[] = {
    {'V', 0, "Current Volume: reads the volumes of a pump's hoses",
     "\" PP0 PP1 PP2 PP3 PP4 PP5 PP6 PP7\", PP a pump 00-15"},
    {'T', 0, "Stored Totals: reads the stored totals of a pump's hoses",
     "\" PP0 PP1 PP2 PP3 PP4 PP5 PP6 PP7\", PP a pump 00-15"},
    {'S', 0, "Sale Info: reads a pump's latest sales", "\"PP\", a pump 00-15"},
    {'Z', 0, "Price status: reads the state of the 16 pumps", "none"},
    {'P', 0, "Price: reads a pump's prices", "\"PP\", a pump 00-15"},
    {'M', 0, "Meter Totals: reads the meter totals of a pump's hoses", "\" PP\": a space, a pump 00-15"},
    {'F', 0, "Flow Rate Values: reads the flow rates of a pump's hoses", "\" PP\": a space, a pump 00-15"},
    {'Y', 0, "Status: reads the state of the 16 pumps and their hoses", "\" PP\": a space, a pump 00-15"},
    {'L', 1, "Load Total: loads a hose's stored total with the payload's value",
     "\"PPhTTTTTTTTTT\": pump 00-15, hose 0-7, total in cl (10 digits)"},
    {'R', 1, "Reset Totals: sets every pump's stored totals at the address to 0.00", "none"},
    {'O', 1, "dispenser type: sets the dispenser type the address works with",
     "the type's name, 1-15 characters (GilbarcoCL)"},
};

static const LetterText *letter_of(uint8_t letter)
{
    for (const LetterText &l : letters)
        if (l.letter == letter) return &l;
    return nullptr;
}

int32_t hreq_changes_device(uint8_t letter)
{
    const LetterText *l = letter_of(letter);
    // A letter missing from the table counts as one that changes the device, so it is confirmed
    // too.
    return l == nullptr || l->changes;
}

const char *hreq_letter_text(uint8_t letter)
{
    const LetterText *l = letter_of(letter);
    return l != nullptr ? l->text : "a letter the tester does not know: what it does is not known";
}

const char *hreq_letter_payload(uint8_t letter)
{
    const LetterText *l = letter_of(letter);
    return l != nullptr ? l->payload : "not known";
}

void hreq_init(void)
{
    // All zeros is HREQ_IDLE, the state the static record also has at program start.
    memset(&hreq, 0, sizeof hreq);
}

static int fail(char *error, int32_t size, const char *text)
{
    snprintf(error, (size_t)size, "%s", text);
    return 0;
}

static int32_t hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fills out as it reads, so after a 0 it may hold part of a request: use it only after a 1.
int hreq_parse(const char *address, const char *letter, const char *payload, HreqRequest *out, char *error,
               int32_t size)
{
    memset(out, 0, sizeof *out);
    size_t digits = strlen(address);
    if (digits < 1 || digits > 2 || strspn(address, "0123456789") != digits)
        return fail(error, size, "the address is a number from 00 to 99");
    out->address = digits == 1 ? address[0] - '0' : (address[0] - '0') * 10 + (address[1] - '0');
    if (strlen(letter) != 1 || letter[0] < 'A' || letter[0] > 'Z')
        return fail(error, size, "the command letter is one capital letter, A to Z");
    out->letter = (uint8_t)letter[0];
    // Every byte counted; those a payload can hold kept.
    int32_t total = 0, firstEot = -1, last = -1;
    for (const char *c = payload; *c != 0; c++) {
        // Through uint8_t, so that a byte above 7F does not turn negative.
        int32_t byte = (uint8_t)*c;
        if (*c == '\\') {
            // The tests run left to right and stop at the text's NUL, which is no hex digit, so a
            // cut "\x4" is refused without reading past the end.
            if (c[1] == '\\') {
                c++;
            } else if (c[1] == 'x' && hex_digit(c[2]) >= 0 && hex_digit(c[3]) >= 0) {
                byte = hex_digit(c[2]) * 16 + hex_digit(c[3]);
                // With the loop's own step this passes all four characters: \x1F gives 1 * 16 + 15
                // = 31.
                c += 3;
            } else {
                return fail(error, size, "a backslash starts \\xHH (a byte in hex) or \\\\ (a backslash)");
            }
        }
        // Only \x00 gets here, as a real NUL ends the loop. The engine is handed the payload
        // without its length, so a 0 byte would cut it short.
        if (byte == 0) return fail(error, size, "a payload cannot hold a 0 byte (\\x00)");
        if (byte == POLL_EOT && firstEot < 0) firstEot = total;
        // Counting goes on when the buffer is full, so the length test below sees the true total.
        if (total <= HREQ_PAYLOAD_MAX) out->payload[total] = (char)byte;
        last = byte;
        total++;
    }
    // The EOT ends the payload: added when the text does not end in one; one before the end
    // would end the frame there, and the device would read the rest as noise.
    if (last != POLL_EOT) {
        if (total <= HREQ_PAYLOAD_MAX) out->payload[total] = POLL_EOT;
        total++;
    }
    // The total includes the EOT, hence the + 1. This must come before the closing NUL is stored,
    // which at the longest payload takes the buffer's last byte.
    if (total > HREQ_PAYLOAD_MAX + 1) {
        char text[96];
        snprintf(text, sizeof text, "the payload is longer than a request can carry: at most %d bytes before its EOT",
                 (int)HREQ_PAYLOAD_MAX);
        return fail(error, size, text);
    }
    // "A\x04B" has its first EOT at 1 and a total of 4 with the added one: refused. "A\x04" has it
    // at 1 of 2: accepted.
    if (firstEot >= 0 && firstEot < total - 1)
        return fail(error, size, "the payload holds an EOT (\\x04) before its end, where a request's payload ends");
    out->payload[total] = 0;
    out->payloadLength = total;
    return 1;
}

// The frame needs room for payloadLength + 6 bytes: address 7, letter Z and a lone EOT make 6
// bytes, or 7 with a sequence character.
int32_t hreq_frame(const HreqRequest *request, int32_t useSequence, int32_t sequence, uint8_t *frame)
{
    int32_t n = 0;
    frame[n++] = ':';
    frame[n++] = (uint8_t)('0' + request->address / 10);
    frame[n++] = (uint8_t)('0' + request->address % 10);
    frame[n++] = request->letter;
    if (useSequence != 0) frame[n++] = (uint8_t)(POLL_SEQUENCE_BASE + sequence);
    memcpy(frame + n, request->payload, (size_t)request->payloadLength);
    n += request->payloadLength;
    // Computed last, over every byte before it, the sequence character included.
    frame[n] = poll_check_byte(frame, n);
    return n + 1;
}

void hreq_hex(const uint8_t *bytes, int32_t length, char *out, int32_t size)
{
    // The text stops at a whole byte when the room runs out: a size of 10 holds three bytes, "3A
    // 30 33".
    if (size <= 0) return;
    out[0] = 0;
    int32_t used = 0;
    for (int32_t i = 0; i < length && used + 4 < size; i++)
        used += snprintf(out + used, (size_t)(size - used), i ? " %02X" : "%02X", bytes[i]);
}

static int hand_over(const HreqRequest *request, int32_t sequence)
{
    // An ended request may be replaced; one under way may not, as there is only one record.
    if (hreq.state == HREQ_WAITING || hreq.state == HREQ_OUT) return 0;
    // When the engine refuses, the record and the last outcome stay as they were.
    if (!poll_hand_request_as(request->address, request->letter, request->payload, sequence)) return 0;
    memset(&hreq.outcome, 0, sizeof hreq.outcome);
    hreq.state = HREQ_WAITING;
    hreq.doneAt = pollContext.handDone;
    hreq.eventsAt = lview_total();
    return 1;
}

int hreq_send(const HreqRequest *request)
{
    // The sequence character is settled only as the request goes out, so a frame shown earlier may
    // differ in it and in the check byte.
    return hand_over(request, POLL_SEQUENCE_AT_SEND);
}

int hreq_send_as(const HreqRequest *request, int32_t useSequence, int32_t sequence)
{
    return hand_over(request, useSequence != 0 ? sequence : (int32_t)POLL_SEQUENCE_NONE);
}

// The newest event of one of two kinds from first on; first - 1 when none.
static uint64_t newest_of(uint64_t first, int32_t kind, int32_t other, LviewEvent *out)
{
    // Counts n one above the event read, so the unsigned number never drops below first.
    for (uint64_t n = lview_total(); n > first; n--)
        if (lview_event(n - 1, out) && (out->kind == kind || out->kind == other)) return n - 1;
    // hreq_follow adds 1 to this, so its scan then starts at first; for first 0 the value wraps
    // and the 1 brings it back to 0.
    return first - 1;
}

void hreq_follow(void)
{
    const PollContext &p = pollContext;
    HreqOutcome &o = hreq.outcome;
    static LviewEvent e;
    if (hreq.state == HREQ_WAITING && p.handPending == 0) {
        // Sent in the step just run, the last request of it.
        hreq.state = HREQ_OUT;
        hreq.requestEvent = newest_of(hreq.eventsAt, LV_REQUEST, LV_UNSENT, &e);
        // Copied now, while the engine's buffer still holds this frame and not a later request's.
        memcpy(o.sent, p.requestFrame, (size_t)p.requestLength);
        o.sentLength = p.requestLength;
        return;
    }
    // The engine's count moving from its mark tells that the exchange is over.
    if (hreq.state != HREQ_OUT || p.handDone == hreq.doneAt) return;
    hreq.state = HREQ_ENDED;
    // Stands unless a reply or time-out is found below.
    o.end = HREQ_UNSENT;
    o.echoBytes = p.echoBytes;  // the exchange just ended is the hand-made one: no other has begun
    if (lview_event(hreq.requestEvent, &e) && e.kind == LV_UNSENT) return;
    for (uint64_t n = hreq.requestEvent + 1; n < lview_total(); n++) {
        // Echo, discard and line notes may lie between the request and its end; they are passed
        // over, as are events the ring has dropped.
        if (!lview_event(n, &e) || (e.kind != LV_REPLY && e.kind != LV_TIMEOUT)) continue;
        o.end = e.kind == LV_REPLY ? HREQ_REPLY : HREQ_TIMEOUT;
        o.checkOk = e.checkOk;
        o.replyMs = (double)e.sinceNs / 1e6;
        o.reply = e;
        // The "?" follows ":" and two address digits, at 3, or at 4 when a sequence character
        // comes before the digits. At least one more byte must follow it.
        int32_t at = e.sequence >= 0 ? 4 : 3;
        o.refused = o.end == HREQ_REPLY && e.length > at + 1 && e.bytes[at] == '?';
        return;
    }
}

int32_t hreq_state(void)
{
    return hreq.state;
}

int hreq_outcome(HreqOutcome *out)
{
    if (hreq.state != HREQ_ENDED) return 0;
    *out = hreq.outcome;
    return 1;
}

void hreq_outcome_text(const HreqOutcome *o, char *out, int32_t size)
{
    // The echo case is tested before the plain time-out, which would otherwise hide it. A refusal
    // with a wrong check byte reads "Refused by the device, check byte BAD".
    if (o->end == HREQ_UNSENT)
        snprintf(out, (size_t)size, "Not sent: the line did not take it (it is down).");
    else if (o->end == HREQ_TIMEOUT && o->echoBytes > 0)
        snprintf(out, (size_t)size, "Only the request's own echo came back: time-out after %.0f ms.", o->replyMs);
    else if (o->end == HREQ_TIMEOUT)
        snprintf(out, (size_t)size, "No reply: time-out after %.0f ms.", o->replyMs);
    else
        snprintf(out, (size_t)size, "%s, check byte %s, %.0f ms after the request.",
                 o->refused ? "Refused by the device" : "Reply", o->checkOk ? "ok" : "BAD", o->replyMs);
}
