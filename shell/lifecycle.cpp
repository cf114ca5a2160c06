// The portable steps of start-up, of the loop after every message and of shut-down, which
// every front end (and the tests that run the core as one) calls in the same order.
#include "link/link.h"
#include "platform/platform.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/scan.h"
#include "shell/shell.h"

// The thread's start is not tested: a tick thread that did not start goes unnoticed, and
// every exchange then waits on its countdowns.
void shell_start(void)
{
    plat_thread_start(tick_thread, SHELL_TICK_STACK_SIZE);
    shell_start_own_ticks();
}

// With no thread, tick_stop at shut-down finds nothing alive and returns at once.
void shell_start_own_ticks(void)
{
    irqc_init();
    com_init_table();
    disp_reset();
}

// All the changes one message made cost one rebuild of the title.
void shell_after_message(void)
{
    if (pollContext.statusDirty == 1) {
        pollContext.statusDirty = 0;
        status_line_update();
    }
}

// The serial port stays open for the operating system to close when the process ends.
int shell_stop(void)
{
    irqc_close();
    return tick_stop();
}

void shell_init(void)
{
    poll_init();
    disp_init();
    link_init();
    settings_init();
    scan_init();
}
