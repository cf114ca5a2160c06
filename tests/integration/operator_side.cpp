// Recording versions of the five calls that a front end implements.
#include "operator_side.h"

#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "platform/platform.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/shell.h"

// Stands in for a front end: the plat_ calls return at once, only counting or copying what they
// are given into this one global record.
OperatorSide operatorSide;

void operator_side_init(void)
{
    memset(&operatorSide, 0, sizeof operatorSide);
}

int core_start(void)
{
    shell_init();
    // Clearing after shell_init drops anything recorded during it, while records made during
    // shell_start are kept.
    operator_side_init();
    shell_start();
    // Bounded to 500 sleeps of 1 ms, so a tick thread that never reports alive gives 0, not a
    // hang.
    for (int i = 0; i < 500 && pollContext.tickAlive.load() != 1; i++) plat_sleep_ms(1);
    return pollContext.tickAlive.load() == 1 ? 1 : 0;
}

void core_start_own_ticks(void)
{
    shell_init();
    operator_side_init();
    shell_start_own_ticks();
}

void plat_message_box(const char *caption, const char *text)
{
    int32_t n = operatorSide.messageCount;
    // A ninth message (n = 8) is counted but not stored, so messageCount can exceed the valid
    // indexes.
    if (n < OPERATOR_MESSAGES) {
        snprintf(operatorSide.captions[n], OPERATOR_TEXT_SIZE, "%s", caption);
        snprintf(operatorSide.texts[n], OPERATOR_TEXT_SIZE, "%s", text);
    }
    operatorSide.messageCount++;
}

void plat_screen_changed(int, PlatArea)
{
    operatorSide.repaints++;
}

void plat_set_title(const char *text)
{
    snprintf(operatorSide.title, OPERATOR_TEXT_SIZE, "%s", text);
}

void plat_open_about(void)
{
    operatorSide.aboutOpened++;
}

void plat_shutdown(void)
{
    operatorSide.shutdowns++;
}
