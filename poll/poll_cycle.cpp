// The poll cycle: one step of the request and reply exchange per timer message.
#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "platform/platform.h"
#include "poll/poll.h"
#include "screen/screen.h"

// The views read the reply store at fixed positions up to the size they were given.
static_assert((int)POLL_REPLY_SIZE == (int)SCREEN_REPLY_SIZE,
              "the views read a reply store of SCREEN_REPLY_SIZE bytes");

enum {
    PUMP_IN_BANK_LIMIT = 7,
    SALE_PUMP_LIMIT = 3,
    BANK_LIMIT = 3,
    SALE_GROUP_LIMIT = 7,
    RX_LIMIT = 3,
    STATUS_FIRST = 6,  // first status byte of the Price status reply, without a sequence character
    STATUS_COUNT = 16,
};

static const char eightHoses[] = " %02d0 %02d1 %02d2 %02d3 %02d4 %02d5 %02d6 %02d7%c";

static int32_t step(int32_t value, int32_t limit)
{
    return value + 1 > limit ? 0 : value + 1;
}

static void apply_bank_rule(void)
{
    PollContext &p = pollContext;
    if (p.bank <= 1) {
        p.pump = p.pumpInBank + 8 * p.bank;
        p.address = p.device;
    } else {
        p.pump = p.pumpInBank + 8 * (p.bank & 1);
        p.address = p.device + 10;
    }
}

static void apply_sale_group_rule(void)
{
    PollContext &p = pollContext;
    if (p.saleGroup <= 3) {
        p.pump = p.salePump + 4 * p.saleGroup;
        p.address = p.device;
    } else {
        p.pump = p.salePump + 4 * (p.saleGroup & 3);
        p.address = p.device + 10;
    }
}

// PHASE_SEND: the request of the selected function. A function code no command sets sends nothing.
static void send_function_request(void)
{
    PollContext &p = pollContext;
    char *out = p.payload;
    const int size = (int)sizeof p.payload;
    PollPhase nextPhase;

    switch (p.function) {
    case FN_CURRENT_VOLUME:
    case FN_STORED_TOTALS:
        apply_bank_rule();
        p.commandLetter = p.function == FN_CURRENT_VOLUME ? LETTER_CURRENT_VOLUME : LETTER_STORED_TOTALS;
        snprintf(out, size, eightHoses, p.pump, p.pump, p.pump, p.pump, p.pump, p.pump, p.pump, p.pump, POLL_EOT);
        nextPhase = p.function == FN_CURRENT_VOLUME ? PHASE_CURRENT_VOLUME : PHASE_STORED_TOTALS;
        break;
    case FN_SALE_INFO:
        apply_sale_group_rule();
        p.commandLetter = LETTER_SALE_INFO;
        snprintf(out, size, "%02d%c", p.pump, POLL_EOT);
        nextPhase = PHASE_SALE_INFO;
        break;
    case FN_PRICE:
        p.commandLetter = LETTER_PRICE_STATUS;
        snprintf(out, size, "%c", POLL_EOT);
        nextPhase = PHASE_PRICE_STATUS;
        break;
    case FN_LOAD_TOTAL:
        p.commandLetter = LETTER_LOAD_TOTAL;
        snprintf(out, size, "0110123456789%c", POLL_EOT);
        nextPhase = PHASE_LOAD_TOTAL;
        break;
    case FN_RESET_TOTALS:
        p.commandLetter = LETTER_RESET_TOTALS;
        snprintf(out, size, "%c", POLL_EOT);
        nextPhase = PHASE_RESET_TOTALS;
        break;
    case FN_METER_TOTALS:
    case FN_FLOW_RATE:
    case FN_STATUS:
        apply_bank_rule();
        p.commandLetter = p.function == FN_METER_TOTALS ? LETTER_METER_TOTALS
                          : p.function == FN_FLOW_RATE  ? LETTER_FLOW_RATE
                                                        : LETTER_STATUS;
        snprintf(out, size, " %02d%c", p.pump, POLL_EOT);
        nextPhase = p.function == FN_METER_TOTALS ? PHASE_METER_TOTALS
                    : p.function == FN_FLOW_RATE  ? PHASE_FLOW_RATE
                                                  : PHASE_STATUS;
        break;
    case FN_DISPENSER_TYPE:
        p.address = 0;
        p.commandLetter = LETTER_DISPENSER_TYPE;
        snprintf(out, size, "%.15s%c", p.dispenserType, POLL_EOT);
        nextPhase = PHASE_DISPENSER_TYPE;
        break;
    default: return;
    }
    p.phase = nextPhase;
    poll_send_request();
}

// A timed-out reply reaches its view with a first byte of 0: the views' "no reply"; a reply
// whose check byte was wrong is drawn marked as such.
static void mark_time_out(void)
{
    if (pollContext.replyTimedOut == 1) pollContext.reply[0] = 0;
    screen.replyCheckBad = pollContext.replyTimedOut == 0 && pollContext.replyCheckOk == 0 ? 1 : 0;
}

// PHASE_PRICE_STATUS: keep the statuses of the Price status reply, then ask for the price at once.
static void send_price_request(void)
{
    PollContext &p = pollContext;
    // With a sequence character at position 1 every later byte moves by one, as for the views
    // (the request's, not the setting chosen since).
    int32_t first = STATUS_FIRST + p.sequenceOut;
    // Only what the status reply brought: without one (a time-out), or past its end (a refusal,
    // a reply cut short), the headers show no state rather than what the store still holds
    // of an earlier reply, another address's statuses.
    int32_t end = p.replyTimedOut == 1 ? 0 : p.replyLength - 1;  // the EOT is the last byte stored
    for (int32_t i = 0; i < STATUS_COUNT; i++) p.savedStatuses[i] = first + i < end ? p.reply[first + i] : (uint8_t)' ';
    p.commandLetter = LETTER_PRICE;
    apply_bank_rule();
    snprintf(p.payload, sizeof p.payload, "%02d%c", p.pump, POLL_EOT);
    p.phase = PHASE_PRICE;
    poll_send_request();
}

// The fall-back of a one-shot, unless the operator has chosen another function since.
static void fall_back(int32_t oneShotSent)
{
    PollContext &p = pollContext;
    p.phase = PHASE_SEND;
    if (p.function == oneShotSent) p.function = p.previousFunction;
}

// PHASE_LOAD_TOTAL and PHASE_DISPENSER_TYPE are one phase: the letter of the request that
// was out tells which one-shot it ended, so a Load Total chosen while a dispenser type is
// out (or the other way round) still runs instead of being lost.
static int32_t one_shot_out(void)
{
    return pollContext.commandLetter == LETTER_DISPENSER_TYPE ? FN_DISPENSER_TYPE : FN_LOAD_TOTAL;
}

static void run_phase(void)
{
    PollContext &p = pollContext;
    switch (p.phase) {
    case PHASE_SEND:
        if (p.handPending == 1)
            poll_hand_send();
        else
            send_function_request();
        return;
    case PHASE_CURRENT_VOLUME:
    case PHASE_STORED_TOTALS:
    case PHASE_PRICE:
    case PHASE_METER_TOTALS:
    case PHASE_FLOW_RATE:
    case PHASE_STATUS: {
        int32_t finished = p.phase;
        p.phase = PHASE_SEND;
        mark_time_out();
        switch (finished) {
        case PHASE_CURRENT_VOLUME: disp_current_volume(p.pump, p.reply, p.sequenceOut); break;
        case PHASE_STORED_TOTALS: disp_stored_totals(p.pump, p.reply, p.sequenceOut); break;
        case PHASE_PRICE: disp_price(p.pump, p.reply, p.sequenceOut, p.savedStatuses); break;
        case PHASE_METER_TOTALS: disp_meter_totals(p.pump, p.reply, p.sequenceOut); break;
        case PHASE_FLOW_RATE: disp_flow_rate(p.pump, p.reply, p.sequenceOut); break;
        default: disp_status(p.pump, p.reply, p.sequenceOut); break;
        }
        p.pumpInBank = step(p.pumpInBank, PUMP_IN_BANK_LIMIT);
        return;
    }
    case PHASE_SALE_INFO:
        p.phase = PHASE_SEND;
        mark_time_out();
        disp_sale_info(p.pump, p.reply, p.sequenceOut);
        p.salePump = step(p.salePump, SALE_PUMP_LIMIT);
        return;
    case PHASE_LOAD_TOTAL:  // and PHASE_DISPENSER_TYPE
        fall_back(one_shot_out());
        return;
    case PHASE_RESET_TOTALS: fall_back(FN_RESET_TOTALS); return;
    case PHASE_PRICE_STATUS: send_price_request(); return;
    case PHASE_HAND_MADE: poll_hand_end(); return;
    default: p.phase = PHASE_SEND; return;
    }
}

// The line came back (or the reply store overflowed): a time-out that the line's own
// absence caused needs no hold.
static void end_exchange_timed_out(void)
{
    pollContext.awaitingReply = 0;
    if (pollContext.skipHold != 1) plat_sleep_ms(POLL_TIMEOUT_HOLD_MS);
    pollContext.skipHold = 0;
    pollContext.replyTimedOut = 1;
}

enum TakeResult { TAKE_OPEN, TAKE_COMPLETE, TAKE_OVERFLOW };

static TakeResult skip_bound(void)
{
    const PollContext &p = pollContext;
    return p.replySkipped + p.echoBytes >= POLL_SKIP_LIMIT ? TAKE_OVERFLOW : TAKE_OPEN;
}

// The reply store takes one byte. Until it holds the header of a reply to the request
// out (":", the request's sequence character, its address digits), it holds only a start
// that may still become one: a byte that cannot continue it throws away the leading bytes
// until what is left can (a reply to another request, a late or doubled one, junk).
// After the header every byte is stored (a second header starts the reply afresh), an
// EOT marks the end, and the byte after the EOT, the check byte, completes the reply unread.
static TakeResult store_byte(uint8_t byte)
{
    PollContext &p = pollContext;
    if (p.eotSeen == 1) return TAKE_COMPLETE;
    if (p.replyLength < p.replyHeaderLength) {
        p.reply[p.replyLength++] = byte;
        int32_t drop = 0;
        while (drop < p.replyLength && memcmp(p.reply + drop, p.replyHeader, (size_t)(p.replyLength - drop)) != 0)
            drop++;
        if (drop == 0) return TAKE_OPEN;
        memmove(p.reply, p.reply + drop, (size_t)(p.replyLength - drop));
        p.replyLength -= drop;
        p.replySkipped += drop;
        p.skippedTotal += drop;
        return skip_bound();
    }
    p.reply[p.replyLength++] = byte;
    if (byte == POLL_EOT) {
        p.eotSeen = 1;
        return TAKE_OPEN;
    }
    // The header again inside the body (no body holds ":"): what came before it was a reply
    // or an echo cut short, and the reply starts afresh there.
    int32_t h = p.replyHeaderLength;
    if (h > 0 && p.replyLength >= 2 * h && memcmp(p.reply + p.replyLength - h, p.replyHeader, (size_t)h) == 0) {
        int32_t drop = p.replyLength - h;
        memmove(p.reply, p.reply + drop, (size_t)h);
        p.replyLength = h;
        p.replySkipped += drop;
        p.skippedTotal += drop;
        return skip_bound();
    }
    if (p.replyLength >= POLL_REPLY_SIZE) {
        // A full store without an EOT: end the exchange rather than let a babbling line
        // hold it open, since every byte reloads the reply countdown.
        return TAKE_OVERFLOW;
    }
    return TAKE_OPEN;
}

// One byte from the line. Before a reply has started, bytes equal to the request's own
// first bytes are held back (the request frame itself keeps them): a two-wire line hands
// the whole request back before the reply, and that echo is dropped. As soon as the run
// stops matching, what was held goes to the store as it came, then the byte.
static TakeResult take_byte(uint8_t byte)
{
    PollContext &p = pollContext;
    if (p.replyLength >= p.replyHeaderLength) return store_byte(byte);
    if (p.echoMatched < p.requestLength && byte == p.requestFrame[p.echoMatched]) {
        p.echoMatched++;
        if (p.echoMatched < p.requestLength) return TAKE_OPEN;
        p.echoMatched = 0;
        p.echoBytes += p.requestLength;
        p.echoTotal++;
        return skip_bound();
    }
    int32_t held = p.echoMatched;
    p.echoMatched = 0;
    if (held >= p.requestLength - 1 && held > 0) {
        // The request up to its EOT and then not its check byte: an echo that lost its end on
        // the line. No reply equals its request up to the EOT, so it is thrown away; released
        // into the store it would be taken for the reply, completed by the real reply's ":".
        p.replySkipped += held;
        p.skippedTotal += held;
        TakeResult bound = skip_bound();
        if (bound != TAKE_OPEN) return bound;
    } else {
        for (int32_t i = 0; i < held; i++) {
            // A run released here ends before the request's EOT, so it cannot complete a reply.
            TakeResult result = store_byte(p.requestFrame[i]);
            if (result != TAKE_OPEN) return result;
        }
    }
    if (p.replyLength < p.replyHeaderLength && p.requestLength > 0 && byte == p.requestFrame[0]) {
        p.echoMatched = 1;
        return TAKE_OPEN;
    }
    return store_byte(byte);
}

// Takes every byte the port delivers. Returns 1 when the exchange has ended (complete or
// timed out), 0 when the reply is still open.
static int collect_reply(void)
{
    PollContext &p = pollContext;
    for (;;) {
        uint8_t byte;
        if (com_read(p.activePort, &byte) == 0) {
            if (p.replyTicks.load() != 0) return 0;
            end_exchange_timed_out();
            return 1;
        }
        p.replyTicks.store(POLL_REPLY_TICKS);
        TakeResult result = take_byte(byte);
        if (result == TAKE_COMPLETE) {
            // The byte that completes a reply is its check byte, over the reply through its EOT.
            p.replyCheckOk = poll_check_byte(p.reply, p.replyLength) == byte ? 1 : 0;
            p.awaitingReply = 0;
            p.statusDirty = 1;
            p.replyTimedOut = 0;
            p.rxCount = step(p.rxCount, RX_LIMIT);
            return 1;
        }
        if (result == TAKE_OVERFLOW) {
            // A babbling line ends the exchange; what is still arriving is thrown away
            // before the next reply's start.
            end_exchange_timed_out();
            return 1;
        }
    }
}

void poll_cycle(void)
{
    PollContext &p = pollContext;
    // No port, or one that is not open: nothing would leave, so nothing is sent or counted.
    if (p.activePort == 0 || com_is_open(p.activePort) != 1) return;

    if (p.turnaroundPending == 1) {
        if (p.turnaroundTicks.load() != 0) return;
        p.turnaroundPending = 0;
        com_set_rts(p.activePort, 0);
    }

    if (p.awaitingReply == 1 && collect_reply() == 0) return;

    run_phase();
}

void poll_line_back(void)
{
    PollContext &p = pollContext;
    if (p.awaitingReply != 1) return;
    // The request out was written to a dead line, or its reply was lost with it: the next
    // step ends the exchange as timed out, without the hold, and polling goes on at once.
    p.skipHold = 1;
    p.turnaroundTicks.store(0);
    p.replyTicks.store(0);
}

void bank_increment(void)
{
    PollContext &p = pollContext;
    if (p.function == FN_SALE_INFO)
        p.saleGroup = step(p.saleGroup, SALE_GROUP_LIMIT);
    else
        p.bank = step(p.bank, BANK_LIMIT);
}
