// The operator's side of platform/platform.h in a terminal: what the core asks of the
// front end (a message box, a repaint, the title, the About box, the shut-down), noted on
// termUi for the loop and the drawing; the message box runs the loop's passes until it is
// closed, as a Windows message box goes on dispatching the main window's messages. Above the
// loop: it calls the loop's passes and its shut-down, and the loop calls nothing here.
#include <cstdio>
#include <cstring>

#include "frontends/terminal/ui.h"
#include "link/link.h"
#include "platform/platform.h"
#include "platform/posix/posix_ports.h"
#include "platform/posix/serial_posix.h"
#include "screen/screen.h"
#include "shell/shell.h"

// Marked row by row, for draw_changes; a clear marks every row.
void plat_screen_changed(int erase, PlatArea area)
{
    // Only disp_clear asks without erase: from then on a 0 in a cell came from the device.
    if (erase == 0) termUi.everCleared = 1;
    if (area.top < 0 || area.bottom >= SCREEN_ROWS || area.left < 0 || area.right >= SCREEN_COLUMNS) {
        termUi.screenDirty = 1;
        return;
    }
    for (int32_t r = area.top; r <= area.bottom; r++) {
        if (termUi.gridRows[r] == 0) {
            termUi.gridRows[r] = 1;
            termUi.gridFirst[r] = area.left;
            termUi.gridLast[r] = area.right;
            continue;
        }
        if (area.left < termUi.gridFirst[r]) termUi.gridFirst[r] = area.left;
        if (area.right > termUi.gridLast[r]) termUi.gridLast[r] = area.right;
    }
    termUi.gridDirty = 1;
}

void plat_set_title(const char *text)
{
    if (strncmp(termUi.title, text, sizeof termUi.title) == 0) return;
    strncpy(termUi.title, text, sizeof termUi.title - 1);
    termUi.title[sizeof termUi.title - 1] = 0;
    termUi.statusChanged = 1;
    termUi.titlePending = 1;
    termUi.titleDueMs = 0;
}

void plat_open_about(void)
{
    termUi.aboutCount++;
    termUi.screenDirty = 1;
}

void plat_shutdown(void)
{
    loop_stop();
}

// Modal: the passes go on (the poll cycle every 10 ms, the keys to the box) until the
// operator closes the box or the shut-down ends the loop.
void term_message_box(const char *caption, const char *text, const char *detail)
{
    if (termUi.cursesOn == 0 || termUi.boxCount >= UI_MAX_BOXES) return;
    int32_t mine = termUi.boxCount;
    termUi.boxCaption[mine] = caption;
    termUi.boxText[mine] = text;
    snprintf(termUi.boxDetail[mine], UI_DETAIL_SIZE, "%s", detail);
    termUi.boxCount++;
    termUi.screenDirty = 1;
    while (termUi.running == 1 && termUi.boxCount > mine) loop_pass();
    termUi.boxCount = mine;
    termUi.screenDirty = 1;
}

// The core's text stays as it is; the POSIX layer knows which path failed and why.
void plat_message_box(const char *caption, const char *text)
{
    char detail[UI_DETAIL_SIZE] = "";
    if (comOpenFailure == COM_OPEN_FAILED_OPEN) posix_port_open_error(detail, UI_DETAIL_SIZE);
    term_message_box(caption, text, detail);
}
