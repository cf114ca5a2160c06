// ventra-sim's request parser under any line: the input's first byte seeds where the line
// goes quiet (a flush, as after the simulator's quiet time) between the bytes of the rest;
// 0 means never before the end. Every frame the parser hands out is decoded and answered
// by the device model, as the simulator does with a request whose check byte is right.
//
// What must hold:
// - the events, in order, followed by the bytes still pending, are exactly the bytes fed:
//   nothing is lost and nothing invented, and simp_pending counts what is held;
// - a frame is ":", two digits, a command letter, ..., its first EOT and one more byte,
//   all below 0x80, at most SIMP_MAX_FRAME + 1 bytes; noise fits its buffer;
// - the decoded request stays inside its frame and agrees with the frame's bytes;
// - a reply fits its buffer and is ":" ... EOT check, with no EOT before its end, no byte
//   above 0x7F, and a check byte that the tester's rule accepts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/sim_parser.h"
#include "sim/sim_model.h"

enum { MAX_INPUT = 1 << 16 };

static void fail(const char *what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

static const uint8_t *stream;  // the line bytes of this input
static size_t fed;             // bytes fed so far
static size_t handedOut;       // bytes handed out in events so far
static int modelChanged;       // an L, R or O request changed the model: set it up afresh

static void check_reply(const uint8_t *reply, int32_t length)
{
    if (length < 0 || length > SIMM_REPLY_SIZE) fail("reply length");
    if (length == 0) return;
    if (length < 4 || reply[0] != ':') fail("reply does not start with ':'");
    if (reply[length - 2] != SIMP_EOT) fail("reply does not end with EOT and a check byte");
    if (memchr(reply, SIMP_EOT, (size_t)(length - 2)) != nullptr) fail("EOT inside a reply");
    for (int32_t i = 0; i < length; i++)
        if (reply[i] >= 0x80) fail("reply byte above 0x7F");
    if (simp_check_byte(reply, length - 1) != reply[length - 1]) fail("reply check byte");
}

static void check_frame(const uint8_t *frame, int32_t length)
{
    if (length < 6 || length > SIMP_MAX_FRAME + 1) fail("frame length");
    if (frame[0] != ':' || frame[1] < '0' || frame[1] > '9' || frame[2] < '0' || frame[2] > '9') fail("frame head");
    if (frame[3] < 0x21 || frame[3] > 0x7E) fail("command letter");
    if (memchr(frame, SIMP_EOT, (size_t)length) != frame + length - 2) fail("first EOT not before the last byte");
    for (int32_t i = 0; i < length; i++)
        if (frame[i] >= 0x80) fail("frame byte above 0x7F");

    SimRequest q;
    if (simp_decode(frame, length, &q) != 1) fail("a frame the parser gave does not decode");
    if (q.address != (frame[1] - '0') * 10 + (frame[2] - '0') || q.command != frame[3]) fail("address or command");
    if (q.frameLength != length) fail("frameLength");
    if (q.checkOk != (simp_check_byte(frame, length - 1) == frame[length - 1])) fail("checkOk");
    if (q.sequence != -1 && (q.sequence < 0x20 || q.sequence > 0x7F || q.sequence != frame[4])) fail("sequence");
    if (q.payload != frame + (q.sequence == -1 ? 4 : 5) || q.payloadLength < 0 ||
        q.payload + q.payloadLength != frame + length - 2)
        fail("payload outside its frame");
    if (q.payloadOk != simp_payload_fits(q.command, q.payload, q.payloadLength)) fail("payloadOk");
    if (q.checkOk != 1) return;

    uint8_t reply[SIMM_REPLY_SIZE];
    SimmNote note;
    int32_t replyLength = simm_answer(&q, reply, sizeof reply, &note);
    check_reply(reply, replyLength);
    if (memchr(note.text, 0, sizeof note.text) == nullptr) fail("note text not ended");
    if (note.kind == SIMM_NOTE_LOAD || note.kind == SIMM_NOTE_RESET || note.kind == SIMM_NOTE_TYPE) modelChanged = 1;
}

static void take(int32_t got, const SimpEvent &event)
{
    if (got == 0) {
        if (event.kind != SIMP_NONE || event.length != 0) fail("an event without its flag");
        return;
    }
    if (event.length <= 0) fail("empty event");
    if (handedOut + (size_t)event.length > fed) fail("more bytes handed out than fed");
    if (memcmp(event.bytes, stream + handedOut, (size_t)event.length) != 0) fail("event bytes differ from the line");
    handedOut += (size_t)event.length;
    if (event.kind == SIMP_FRAME)
        check_frame(event.bytes, event.length);
    else if (event.kind != SIMP_NOISE || event.length > SIMP_NOISE_SIZE)
        fail("event kind or noise length");
}

static void check_pending(void)
{
    if ((size_t)simp_pending() != fed - handedOut) fail("simp_pending differs from the bytes held");
    if (simp_pending() > SIMP_NOISE_SIZE + SIMP_MAX_FRAME) fail("too much held");
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    modelChanged = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > MAX_INPUT) return 0;
    if (modelChanged) {
        // A frozen model at time 0: every input sees the same device.
        simm_init(1);
        simm_set_frozen(1);
        modelChanged = 0;
    }
    simp_reset();
    uint32_t random = data[0] * 0x9E3779B9u + 1;
    stream = data + 1;
    fed = 0;
    handedOut = 0;
    size_t length = size - 1;
    SimpEvent event;
    for (size_t i = 0; i < length; i++) {
        if (data[0] != 0) {
            random ^= random << 13;
            random ^= random >> 17;
            random ^= random << 5;
            if ((random & 15) == 0) {
                take(simp_flush(&event), event);
                check_pending();
                if (simp_pending() != 0 || simp_frame_started()) fail("something held after a flush");
            }
        }
        fed++;
        take(simp_feed(stream[i], &event), event);
        check_pending();
    }
    take(simp_flush(&event), event);
    if (handedOut != length || simp_pending() != 0) fail("bytes left after the last flush");
    return 0;
}
