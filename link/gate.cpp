// IRQC: the one-holder gate.
#include "link/link.h"

Gate gate;

const char irqcBanner[] = "IRQC   1.00  " VENTRA_BUILD_DATE "  " VENTRA_BUILD_TIME;
const char linkErrorCaption[] = "Error";

void irqc_init(void)
{
    gate.semaphoreMade = plat_semaphore_create(&gate.semaphore);
    if (gate.semaphoreMade != 1) plat_message_box(linkErrorCaption, "Handle Error");
    gate.ready = 1;
    gate.held = 0;
}

int irqc_enter(void)
{
    // Before irqc_init the gate does nothing and its callers run unguarded.
    if (gate.ready != 1) return 1;
    // Held means re-entry on the UI thread (a message box's loop inside com_open): a wait
    // here would be a wait for ourselves, so refuse and let the caller skip its work.
    if (gate.held == 1) return 0;
    if (gate.semaphoreMade == 1) {
        // Tries without sleeping; a failed wait (closed semaphore) counts as taking it.
        while (plat_semaphore_try_take(gate.semaphore) == PLAT_SEM_BUSY) {}
    }
    gate.held = 1;
    return 1;
}

void irqc_leave(void)
{
    if (gate.held == 0) return;
    if (gate.ready == 0) return;
    if (gate.semaphoreMade == 1) plat_semaphore_release(gate.semaphore);
    gate.held = 0;
}

void irqc_close(void)
{
    if (gate.semaphoreMade == 1) plat_semaphore_close(gate.semaphore);
}
