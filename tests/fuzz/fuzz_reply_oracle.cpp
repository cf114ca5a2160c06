// Every reply in its own cell: the poll cycle polling Current Volume against a device that
// answers every request correctly, under line faults that the input chooses. Each hose
// field of a reply names what it belongs to ("Va03p05h1 ": address 03, pump 05, hose 1),
// so the grid tells whose value each cell shows. The input is a script of one-byte
// operations, some followed by an operand:
//   0     answer the request out now
//   1     answer it late: its reply waits for operation 2
//   2     every late reply at once, in order (a device paused, then resumed)
//   3     answer it twice (a doubled reply)
//   4     hand the request back first, then answer (a two-wire line's echo)
//   5 n   n junk bytes, then the answer
//   6 n   the answer, then n junk bytes
//   7 n   n steps: the turnaround's three ticks and a timer call each
//   8 c   sequence numbers on (c % 4 == 0) or off (1), BANK INCREMENT (2), the reply
//         countdown runs out (3)
//   9     the request is never answered
//   10 n  hand the request back without its last 1 + n % 3 bytes (an echo cut short on the
//         line), then answer
// The invariant, checked after every timer call that drew a reply: the cell of the pump
// asked about shows one whole reply for its hoses, from the address asked. With sequence
// numbers that reply is the request's own. Without them it may be a whole reply from the
// same address that reached the line after the request went out (nothing in it tells it
// from the right one), never part of one, never another address's. A time-out's header
// shows no state. What reached the line is read as a reader may read it: every ":" that
// starts a header (with or without a sequence character) followed by a reply's body is a
// frame of its own, so a sequenced reply whose character is ":" also holds an unsequenced
// one, and a check byte ":" before another reply a sequenced one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "link/link.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/shell.h"

namespace {

struct Request {
    int address;
    int pump;
    int sequence;  // the sequence character, -1 without
    std::string frame;
};

struct Arrival {
    int address, pump, sequence;
};

struct Harness {
    FakePort *port;
    size_t parsed;     // bytes of port->written already read as requests
    Request last;      // the latest request written
    bool haveRequest;  // one was written and the script has not answered (or dropped) it
    std::vector<std::string> late;
    // The bytes that reached the line since the request out was sent (the engine throws
    // away what came before as it sends).
    std::string line;
};

Harness h;

void fail(const char *what, const std::string &detail = "")
{
    fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
    abort();
}

std::string two(int n)
{
    char text[4];
    snprintf(text, sizeof text, "%02d", n % 100);
    return text;
}

uint8_t check_byte(const std::string &bytes)
{
    return poll_check_byte((const uint8_t *)bytes.data(), (int32_t)bytes.size());
}

std::string reply_to(const Request &r)
{
    std::string reply = ":";
    if (r.sequence >= 0) reply += (char)r.sequence;
    reply += two(r.address) + "V" + two(r.pump) + "I";
    for (int hose = 1; hose <= 8; hose++)
        reply += "IVa" + two(r.address) + "p" + two(r.pump) + "h" + (char)('0' + hose) + "  ";
    reply += '\x04';
    return reply + (char)check_byte(reply);
}

// The requests the engine wrote since the last look: Current Volume frames are 38 bytes,
// 39 with a sequence character.
void read_requests(void)
{
    const std::vector<uint8_t> &w = h.port->written;
    while (h.parsed < w.size()) {
        size_t end = h.parsed;
        while (end < w.size() && w[end] != 0x04) end++;
        if (end + 1 >= w.size()) return;  // not whole yet
        std::string frame(w.begin() + (long)h.parsed, w.begin() + (long)end + 2);
        h.parsed = end + 2;
        if (frame.size() < 38 || frame[0] != ':' || frame[3] != 'V') fail("request frame", frame);
        Request r;
        r.address = (frame[1] - '0') * 10 + (frame[2] - '0');
        bool sequenced = frame.size() == 39;
        r.sequence = sequenced ? (uint8_t)frame[4] : -1;
        size_t digits = sequenced ? 6 : 5;
        r.pump = (frame[digits] - '0') * 10 + (frame[digits + 1] - '0');
        r.frame = frame;
        h.last = r;
        h.haveRequest = true;
        h.line.clear();
    }
}

void put(const std::string &bytes)
{
    h.port->incoming.insert(h.port->incoming.end(), bytes.begin(), bytes.end());
    h.line += bytes;
}

void answer(const Request &r)
{
    put(reply_to(r));
}

bool two_digits_at(const std::string &s, size_t at)
{
    return at + 1 < s.size() && s[at] >= '0' && s[at] <= '9' && s[at + 1] >= '0' && s[at + 1] <= '9';
}

int number_at(const std::string &s, size_t at)
{
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// Every frame a reader could take from the line: a ":", a sequence character or none, the
// address digits, then a reply's body ("V", the pump, "I", the first hose field "Va03p05").
// The address and pump are the first hose field's, as the cell shows them.
std::vector<Arrival> frames_on(const std::string &line)
{
    std::vector<Arrival> frames;
    for (size_t at = 0; at < line.size(); at++) {
        if (line[at] != ':') continue;
        for (size_t header : {(size_t)3, (size_t)4}) {
            size_t body = at + header;
            size_t field = body + 5;
            if (!two_digits_at(line, body - 2) || body >= line.size() || line[body] != 'V') continue;
            if (line.compare(field, 2, "Va") != 0 || !two_digits_at(line, field + 2) || !two_digits_at(line, field + 5))
                continue;
            frames.push_back(
                {number_at(line, field + 2), number_at(line, field + 5), header == 4 ? (uint8_t)line[at + 1] : -1});
        }
    }
    return frames;
}

// Junk never holds ":", so it can never start a reply of its own.
std::string junk(const uint8_t *data, size_t n)
{
    std::string bytes((const char *)data, n);
    for (char &c : bytes)
        if (c == ':') c = '#';
    return bytes;
}

std::string cell_line(int pump, int hose)
{
    static const int columns[4] = {1, 18, 35, 52};
    int cell = pump % 8;
    int row = (cell < 4 ? 1 : 12) + hose;
    return std::string((const char *)&screen.cells[row][columns[cell % 4]], 15);
}

std::string header_of(int pump)
{
    static const int columns[4] = {1, 18, 35, 52};
    int cell = pump % 8;
    return std::string((const char *)&screen.cells[cell < 4 ? 1 : 12][columns[cell % 4]], 10);
}

struct Asked {
    int address, pump, sequence;  // sequence: the request's character, -1 without
    std::vector<Arrival> arrived;
};

void check_drawn(const Asked &a, int timedOut)
{
    if (timedOut) {
        std::string header = header_of(a.pump);
        if (header.compare(0, 6, "P# " + two(a.pump + 1) + " ") != 0 || header[9] != ' ')
            fail("time-out header", header);
        return;
    }
    int shownAddress = -1, shownPump = -1;
    for (int hose = 1; hose <= 8; hose++) {
        std::string line = cell_line(a.pump, hose);
        // "H#h I" then the field "Va03p05h1 "
        std::string expectStart = std::string("H#") + (char)('0' + hose) + " I";
        if (line.compare(0, 5, expectStart) != 0 || line[5] != 'V' || line[6] != 'a' || line[9] != 'p' ||
            line[12] != 'h' || line[13] != (char)('0' + hose))
            fail("hose line not of one whole reply", line);
        int address = (line[7] - '0') * 10 + (line[8] - '0');
        int pump = (line[10] - '0') * 10 + (line[11] - '0');
        if (hose == 1) {
            shownAddress = address;
            shownPump = pump;
        } else if (address != shownAddress || pump != shownPump) {
            fail("one cell shows parts of two replies", line);
        }
    }
    if (shownAddress != a.address) fail("another address's reply in the cell", two(shownAddress));
    if (shownPump == a.pump) return;
    // Another pump's reply: only one that reached the line during the exchange, and with
    // sequence numbers only one that carries the request's own character (the characters
    // come round again after 96 requests, and from the first when switched on again).
    for (const Arrival &arrived : a.arrived)
        if (arrived.address == shownAddress && arrived.pump == shownPump && arrived.sequence == a.sequence) return;
    fail(a.sequence >= 0 ? "with sequence numbers, another request's reply" : "a reply that was not on the line",
         two(shownPump));
}

void step(void)
{
    read_requests();
    const PollContext &p = pollContext;
    bool drawing = p.phase == PHASE_CURRENT_VOLUME;
    Asked asked = {p.address, p.pump, h.last.sequence, {}};
    if (drawing) asked.arrived = frames_on(h.line);
    int32_t rx = p.rxCount;
    poll_cycle();
    // Sequence numbers switched while the request was out change nothing: its reply is read
    // as the request was sent.
    if (drawing && p.phase == PHASE_SEND && screen.clearPending == 0) {
        int timedOut = p.replyTimedOut == 1 || p.rxCount == rx;
        check_drawn(asked, timedOut);
    }
    read_requests();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fake_reset();
    shell_init();
    fake_fail_thread_start(true);
    shell_start();
    cmd_execute(IDM_DEVICE_3);
    cmd_execute(IDM_START_PORT);
    screen.clearPending = 0;
    h = Harness{};
    h.port = &fake_port("COM1");

    size_t at = 0;
    auto next = [&](uint8_t &out) {
        if (at >= size) return false;
        out = data[at++];
        return true;
    };
    uint8_t op;
    int operations = 0;
    step();  // the first request goes out
    while (next(op) && operations++ < 2048) {
        uint8_t operand = 0;
        bool haveRequest = h.haveRequest;
        const Request current = h.last;
        switch (op % 11) {
        case 0:
            if (haveRequest) answer(current);
            break;
        case 1:
            if (haveRequest) h.late.push_back(reply_to(current));
            break;
        case 2:
            for (const std::string &reply : h.late) put(reply);
            h.late.clear();
            break;
        case 3:
            if (haveRequest) {
                answer(current);
                answer(current);
            }
            break;
        case 4:
            if (haveRequest) {
                put(current.frame);
                answer(current);
            }
            break;
        case 5:
        case 6: {
            if (!next(operand)) break;
            size_t n = 1 + operand % 32;
            if (n > size - at) n = size - at;
            std::string bytes = junk(data + at, n);
            at += n;
            if (op % 11 == 6 && haveRequest) answer(current);
            put(bytes);
            if (op % 11 == 5 && haveRequest) answer(current);
            break;
        }
        case 7:
            if (!next(operand)) break;
            for (int i = 0; i <= operand % 8; i++) {
                for (int t = 0; t < 3; t++) tick_step();
                step();
            }
            break;
        case 8:
            if (!next(operand)) break;
            switch (operand % 4) {
            case 0: cmd_execute(IDM_SEQUENCE_YES); break;
            case 1: cmd_execute(IDM_SEQUENCE_NO); break;
            case 2: cmd_execute(IDM_BANK_INCREMENT); break;
            default: pollContext.replyTicks.store(0); break;
            }
            break;
        case 10:
            if (!next(operand)) break;
            if (haveRequest) {
                put(current.frame.substr(0, current.frame.size() - 1 - operand % 3));
                answer(current);
            }
            break;
        default: break;
        }
        // An answered, late or lost request is no longer the one to answer.
        if (op % 11 != 7 && op % 11 != 8 && op % 11 != 2) h.haveRequest = false;
    }
    return 0;
}
