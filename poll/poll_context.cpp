// The poll engine's one record.
#include "poll/poll.h"

#include <cstring>

PollContext pollContext;

const char pollBanner[] = "POLL   1.00  " __DATE__ "  " __TIME__;

void poll_context_clear(void)
{
    PollContext &p = pollContext;
    p.activePort = 0;
    p.function = 0;
    p.previousFunction = 0;
    p.phase = 0;
    p.device = 0;
    p.address = 0;
    p.bank = 0;
    p.pumpInBank = 0;
    p.saleGroup = 0;
    p.salePump = 0;
    p.pump = 0;
    p.commandLetter = 0;
    memset(p.payload, 0, sizeof p.payload);
    memset(p.requestFrame, 0, sizeof p.requestFrame);
    p.requestLength = 0;
    p.useSequence = 0;
    p.sequence = 0;
    memset(p.reply, 0, sizeof p.reply);
    p.replyLength = 0;
    p.eotSeen = 0;
    p.awaitingReply = 0;
    p.turnaroundPending = 0;
    p.replyTimedOut = 0;
    p.txCount = 0;
    p.rxCount = 0;
    p.statusDirty = 0;
    memset(p.savedStatuses, 0, sizeof p.savedStatuses);
    memset(p.dispenserType, 0, sizeof p.dispenserType);
    p.turnaroundTicks.store(0);
    p.replyTicks.store(0);
    p.tickRun.store(0);
    p.tickAlive.store(0);
}
