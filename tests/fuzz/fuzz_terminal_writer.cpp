// The terminal writer under arbitrary bytes and any count. The first four bytes give the
// count (any 32-bit value), the next two the starting cursor; the rest, copied into a
// buffer of exactly its size plus a terminating 0, is the text. Nothing may be stored
// outside the grid or read past that 0 (AddressSanitizer watches the buffer).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake_platform.h"
#include "screen/screen.h"

static void check_cursor(void)
{
    if (screen.cursorRow < 0 || screen.cursorRow >= SCREEN_ROWS || screen.cursorColumn < 0 ||
        screen.cursorColumn >= SCREEN_COLUMNS) {
        fprintf(stderr, "cursor left the grid: %d, %d\n", (int)screen.cursorRow, (int)screen.cursorColumn);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6) return 0;
    int32_t count;
    memcpy(&count, data, sizeof count);
    fake_reset();  // the recording platform keeps every screen change: one input's at a time
    disp_init();
    screen.cursorRow = data[4] % SCREEN_ROWS;
    screen.cursorColumn = data[5] % SCREEN_COLUMNS;
    screen.clearPending = data[5] & 1;

    size_t length = size - 6;
    char *text = new char[length + 1];
    memcpy(text, data + 6, length);
    text[length] = 0;
    disp_write(text, count);
    check_cursor();
    // The same text as the views hand it over: its string length.
    disp_write(text, (int32_t)strlen(text));
    check_cursor();
    delete[] text;
    return 0;
}
