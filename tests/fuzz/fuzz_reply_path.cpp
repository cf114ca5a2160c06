// The reply path: arbitrary device bytes delivered through the recording port into
// poll_cycle, with ticks and operator commands interleaved. The input is a script of
// one-byte operations, each followed by its operands:
//   0  n bytes      queue n (1..64) bytes on the port
//   1  n            n (1..8) timer calls
//   2  n            n (1..128) ticks
//   3  c            operator command 40001 + c % 60 (an identifier from 40001 to 40060)
//   4  b            a typed character
//   5               the reply countdown runs out
// After every operation the engine's invariants must hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fake_platform.h"
#include "link/link.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/shell.h"

static void fail(const char *what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

static size_t bytesChecked;
static FakePort *port;  // COM1's record, looked up once per input

static void check(void)
{
    const PollContext &p = pollContext;
    if (screen.cursorRow < 0 || screen.cursorRow >= SCREEN_ROWS || screen.cursorColumn < 0 ||
        screen.cursorColumn >= SCREEN_COLUMNS)
        fail("cursor outside the grid");
    if (p.replyLength < 0 || p.replyLength > POLL_REPLY_SIZE) fail("replyLength");
    if (p.phase < PHASE_SEND || p.phase > PHASE_LAST) fail("phase");
    if (p.pumpInBank < 0 || p.pumpInBank > 7 || p.salePump < 0 || p.salePump > 3) fail("pump counters");
    if (p.bank < 0 || p.bank > 3 || p.saleGroup < 0 || p.saleGroup > 7) fail("bank");
    if (p.pump < 0 || p.pump > 15 || p.address < 0 || p.address > 19) fail("pump or address");
    if (p.sequence < 0 || p.sequence > 95) fail("sequence");
    if (p.txCount < 0 || p.txCount > 3 || p.rxCount < 0 || p.rxCount > 3) fail("activity counters");
    if (p.replyTicks.load() < 0 || p.replyTicks.load() > 100) fail("replyTicks");
    if (p.turnaroundTicks.load() < 0 || p.turnaroundTicks.load() > 3) fail("turnaroundTicks");
    if (gate.held != 0) fail("gate left held");
    const std::vector<uint8_t> &written = port->written;
    for (; bytesChecked < written.size(); bytesChecked++)
        if (written[bytesChecked] >= 0x80) fail("request byte above 0x7F");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fake_reset();
    shell_init();
    // Start-up as the front ends run it, with the tick thread refused: the script ticks.
    fake_fail_thread_start(true);
    shell_start();
    cmd_execute(IDM_START_PORT);
    bytesChecked = 0;
    port = &fake_port("COM1");

    size_t at = 0;
    auto next = [&](uint8_t &out) {
        if (at >= size) return false;
        out = data[at++];
        return true;
    };
    uint8_t op;
    int steps = 0;
    while (next(op) && steps++ < 4096) {
        uint8_t operand = 0;
        switch (op % 6) {
        case 0: {
            if (!next(operand)) break;
            size_t n = 1 + operand % 64;
            if (n > size - at) n = size - at;
            port->incoming.insert(port->incoming.end(), data + at, data + at + n);
            at += n;
            break;
        }
        case 1:
            if (!next(operand)) break;
            for (int i = 0; i <= operand % 8; i++) poll_cycle();
            break;
        case 2:
            if (!next(operand)) break;
            for (int i = 0; i <= operand % 128; i++) tick_step();
            break;
        case 3:
            if (!next(operand)) break;
            cmd_execute(40001 + operand % 60);
            break;
        case 4:
            if (!next(operand)) break;
            kynp_put(operand);
            break;
        default: pollContext.replyTicks.store(0); break;
        }
        check();
    }
    // Drain: everything still queued goes through the engine, and the exchange under way
    // ends. Both countdowns run out, as a hundred ticks would make them (ticks do nothing
    // else). Once the port is empty and no reply is awaited, further steps would only send
    // requests that time out, which the script's own steps already do.
    for (int i = 0; i < 16 && (!port->incoming.empty() || pollContext.awaitingReply == 1); i++) {
        pollContext.turnaroundTicks.store(0);
        pollContext.replyTicks.store(0);
        poll_cycle();
        check();
    }
    return 0;
}
