// The FIND DEVICE... box's state and keys (see find_box.h); draw.cpp draws it.
#include "frontends/terminal/find_box.h"

#include <cstring>

#include "link/link.h"
#include "shell/scan.h"
#include "shell/shell.h"

// Holds a selection over the shared scan's results and turns keys into scan calls or one command.
// Every step advances the scan and compares its figures with those last drawn, so a redraw is
// asked for only on a change. Keys move the selection, stop or apply the scan, or close the box.
FindBox findBox;

int find_box_open(int64_t nowMs)
{
    // Cleared first, so a port that cannot be opened leaves the box closed.
    memset(&findBox, 0, sizeof findBox);
    if (!scan_start(com_port_id(serialSettings.comNumber), 0, nowMs)) return 0;
    findBox.open = 1;
    // No count of probes is -1, so the first step asks for a drawing.
    findBox.drawnProbes = -1;
    return 1;
}

int find_box_step(int64_t nowMs)
{
    if (findBox.open == 0) return 0;
    scan_step(nowMs);
    FindBox &b = findBox;
    const ScanState &s = scanState;
    if (b.drawnProbes == s.probesDone && b.drawnResults == s.resultCount && b.drawnPhase == s.phase) return 0;
    b.drawnProbes = s.probesDone;
    b.drawnResults = s.resultCount;
    b.drawnPhase = s.phase;
    return 1;
}

static void keep_in_view(void)
{
    FindBox &b = findBox;
    if (b.selected < b.listTop) b.listTop = b.selected;
    // With listTop 0, selecting result 8 gives 8 - 8 + 1 = 1: rows 1 to 8 show.
    if (b.selected >= b.listTop + FIND_LIST_ROWS) b.listTop = b.selected - FIND_LIST_ROWS + 1;
}

int32_t find_box_key(const MenuKey &key)
{
    FindBox &b = findBox;
    const ScanState &s = scanState;
    if (b.open == 0) return 0;
    switch (key.kind) {
    case MK_ESC:
        if (s.phase != SCAN_DONE)
            scan_stop();
        else
            b.open = 0;
        return 0;
    case MK_UP:
        if (b.selected > 0) b.selected--;
        keep_in_view();
        return 0;
    case MK_DOWN:
        if (b.selected + 1 < s.resultCount) b.selected++;
        keep_in_view();
        return 0;
    case MK_ENTER:
        // An empty list has selected 0 and resultCount 0, so Enter stops here.
        if (b.selected >= s.resultCount) return 0;
        if (s.results[b.selected].kind != SCAN_FOUND_OK && s.results[b.selected].kind != SCAN_FOUND_REFUSAL) return 0;
        // The port goes back to the poll engine first, then takes the find's settings.
        if (s.phase != SCAN_DONE) scan_stop();
        scan_apply(b.selected);
        // Only open is cleared: the caller still reads selected to log the find.
        b.open = 0;
        return IDM_START_PORT;
    default: return 0;
    }
}

void find_box_status(char *out, int32_t size)
{
    scan_status_text(out, size, "Enter uses the one chosen.");
}

void find_box_result(int32_t index, char *out, int32_t size)
{
    scan_result_text(index, out, size);
}
