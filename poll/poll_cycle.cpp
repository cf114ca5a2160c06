// The poll cycle: one step of the request and reply exchange per timer message.
#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "platform/platform.h"
#include "poll/poll.h"
#include "screen/screen.h"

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
    default:
        return;
    }
    p.phase = nextPhase;
    poll_send_request();
}

// A timed-out reply reaches its view with a first byte of 0: the views' "no reply".
static void mark_time_out(void)
{
    if (pollContext.replyTimedOut == 1) pollContext.reply[0] = 0;
}

// PHASE_PRICE_STATUS: keep the statuses of the Price status reply, then ask for the price at once.
static void send_price_request(void)
{
    PollContext &p = pollContext;
    // With a sequence character at position 1 every later byte moves by one, as for the views.
    int32_t first = STATUS_FIRST + (p.useSequence != 0 ? 1 : 0);
    memcpy(p.savedStatuses, &p.reply[first], STATUS_COUNT);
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
        case PHASE_CURRENT_VOLUME: disp_current_volume(p.pump, p.reply, p.useSequence); break;
        case PHASE_STORED_TOTALS: disp_stored_totals(p.pump, p.reply, p.useSequence); break;
        case PHASE_PRICE: disp_price(p.pump, p.reply, p.useSequence, p.savedStatuses); break;
        case PHASE_METER_TOTALS: disp_meter_totals(p.pump, p.reply, p.useSequence); break;
        case PHASE_FLOW_RATE: disp_flow_rate(p.pump, p.reply, p.useSequence); break;
        default: disp_status(p.pump, p.reply, p.useSequence); break;
        }
        p.pumpInBank = step(p.pumpInBank, PUMP_IN_BANK_LIMIT);
        return;
    }
    case PHASE_SALE_INFO:
        p.phase = PHASE_SEND;
        mark_time_out();
        disp_sale_info(p.pump, p.reply, p.useSequence);
        p.salePump = step(p.salePump, SALE_PUMP_LIMIT);
        return;
    case PHASE_LOAD_TOTAL:  // and PHASE_DISPENSER_TYPE
        fall_back(one_shot_out());
        return;
    case PHASE_RESET_TOTALS:
        fall_back(FN_RESET_TOTALS);
        return;
    case PHASE_PRICE_STATUS:
        send_price_request();
        return;
    default:
        p.phase = PHASE_SEND;
        return;
    }
}

static void end_exchange_timed_out(void)
{
    pollContext.awaitingReply = 0;
    plat_sleep_ms(POLL_TIMEOUT_HOLD_MS);
    pollContext.replyTimedOut = 1;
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
        if (p.eotSeen == 1) {
            // The byte after the EOT is the check byte: it completes the reply unread.
            p.awaitingReply = 0;
            p.statusDirty = 1;
            p.replyTimedOut = 0;
            p.rxCount = step(p.rxCount, RX_LIMIT);
            return 1;
        }
        p.reply[p.replyLength] = byte;
        p.replyLength++;
        if (byte == POLL_EOT) {
            p.eotSeen = 1;
        } else if (p.replyLength >= POLL_REPLY_SIZE) {
            // A full store without an EOT: end the exchange rather than let a babbling line
            // hold it open, since every byte reloads the reply countdown. What is still
            // arriving becomes the next reply's leading bytes.
            end_exchange_timed_out();
            return 1;
        }
    }
}

void poll_cycle(void)
{
    PollContext &p = pollContext;
    if (p.activePort == 0) return;

    if (p.turnaroundPending == 1) {
        if (p.turnaroundTicks.load() != 0) return;
        p.turnaroundPending = 0;
        com_set_rts(p.activePort, 0);
    }

    if (p.awaitingReply == 1 && collect_reply() == 0) return;

    run_phase();
}

void bank_increment(void)
{
    PollContext &p = pollContext;
    if (p.function == FN_SALE_INFO)
        p.saleGroup = step(p.saleGroup, SALE_GROUP_LIMIT);
    else
        p.bank = step(p.bank, BANK_LIMIT);
}
