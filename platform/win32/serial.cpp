// Serial device on the Win32 COM API: synchronous handles, non-blocking reads through the
// time-outs, one byte per write.
//
// The core's handle is the HANDLE that CreateFileA gave. A small table keyed by it holds
// the HANDLE in use, the same one until a line that went away (a USB adapter unplugged;
// under Wine a pseudo-terminal whose far end closed) is opened again: the core goes on
// calling with the handle it has, and the table names the new one. It also follows the line's
// health for platform/port_watch.h: a failed ReadFile or WriteFile marks it down. Only when the front end has asked for reconnecting (win32_port_reconnect_on) does
// that change anything: the dead HANDLE is closed, every call on the port returns at once,
// and win32_port_reconnect opens the same COM name again every 500 ms with the settings it
// had. Otherwise every call goes to the HANDLE as it always has, dead or not, and the line
// counts as back once START SERIAL PORT has it again: its settings applied on the same
// HANDLE, or the port closed and opened afresh.
//
// When CreateFileA fails, the name and the system's reason are kept for the field kit's
// message (win32_port_open_error).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/port_watch.h"
#include "platform/win32/win32_ports.h"

enum { LINE_SLOTS = 16, RECONNECT_EVERY_MS = 500, DISCARD_READ_SIZE = 1024, DISCARD_READS_MAX = 8 };

struct Win32Line {
    int32_t used;
    PlatHandle coreHandle;  // what the core calls the port: the HANDLE of its open
    HANDLE handle;          // the HANDLE in use; INVALID_HANDLE_VALUE while down with reconnecting on
    char name[16];
    int32_t down;
    int64_t nextTryMs;
    int32_t configured;  // the settings below were applied
    int32_t baudRate, dataBits, parity, stopBits;
    int32_t timeoutsSet;
    int32_t rtsOn;
};

enum { COM_NUMBERS = 11 };  // COM1 .. COM10, by number

static Win32Line lines[LINE_SLOTS];
static struct {
    int32_t reconnect;
    uint32_t downs;
    uint32_t ups;
    int32_t downNow;
    uint8_t closedDown[COM_NUMBERS];  // closed while its line was down: opened again, it is back
} lineTotals;

// The last open that failed: the name asked for and GetLastError's code.
static struct {
    int32_t failed;
    char name[16];
    DWORD error;
} lastOpen;

// "COM%d"'s number, or 0.
static int32_t com_number(const char *name)
{
    if (strncmp(name, "COM", 3) != 0) return 0;
    int32_t n = 0;
    for (const char *c = name + 3; *c != 0; c++) {
        if (*c < '0' || *c > '9' || n > COM_NUMBERS) return 0;
        n = n * 10 + (*c - '0');
    }
    return n > 0 && n < COM_NUMBERS ? n : 0;
}

// The line is up again (by itself, or through START SERIAL PORT).
static void line_up(Win32Line *line)
{
    line->down = 0;
    lineTotals.ups++;
    lineTotals.downNow--;
}

static int64_t now_ms(void)
{
    return plat_watch_now_ns() / 1000000;
}

static Win32Line *line_of(PlatHandle port)
{
    for (Win32Line &line : lines)
        if (line.used && line.coreHandle == port) return &line;
    return NULL;
}

// A port the table does not follow (more open than the core ever opens) is used as it is.
static HANDLE handle_of(PlatHandle port)
{
    Win32Line *line = line_of(port);
    return line != NULL ? line->handle : (HANDLE)port;
}

// With reconnecting on, a line that is down takes no call: nothing reaches the dead HANDLE.
static int cut_off(Win32Line *line)
{
    return line != NULL && line->down && lineTotals.reconnect;
}

static void line_down(Win32Line *line)
{
    if (line == NULL || line->down) return;
    line->down = 1;
    lineTotals.downs++;
    lineTotals.downNow++;
    if (!lineTotals.reconnect) return;
    CloseHandle(line->handle);  // or the exclusive open of the same port would be refused
    line->handle = INVALID_HANDLE_VALUE;
    line->nextTryMs = now_ms() + RECONNECT_EVERY_MS;
}

// "COM1".."COM9" open as they stand; from COM10 on Windows knows the name only in the
// device namespace, so those get the "\\.\" prefix.
static HANDLE open_handle(const char *name)
{
    char path[32];
    if (strlen(name) > 4)
        snprintf(path, sizeof path, "\\\\.\\%s", name);
    else
        snprintf(path, sizeof path, "%s", name);
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
}

int plat_port_open(const char *name, PlatHandle *port)
{
    HANDLE handle = open_handle(name);
    if (handle == INVALID_HANDLE_VALUE) {
        lastOpen.failed = 1;
        lastOpen.error = GetLastError();
        snprintf(lastOpen.name, sizeof lastOpen.name, "%s", name);
        return 0;
    }
    lastOpen.failed = 0;
    // A port whose line went down and was closed (START SERIAL PORT opens it afresh) is back.
    int32_t number = com_number(name);
    if (number > 0 && lineTotals.closedDown[number]) {
        lineTotals.closedDown[number] = 0;
        lineTotals.ups++;
    }
    // A port opened again after its line went down keeps the core's old handle as its name;
    // Windows may since have given that number to this open. Such an open takes another.
    if (line_of((PlatHandle)handle) != NULL) {
        HANDLE other = INVALID_HANDLE_VALUE;
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &other, 0, FALSE, DUPLICATE_SAME_ACCESS);
        CloseHandle(handle);
        if (other == INVALID_HANDLE_VALUE || other == NULL) return 0;
        handle = other;
    }
    *port = (PlatHandle)handle;
    for (Win32Line &line : lines) {
        if (line.used) continue;
        memset(&line, 0, sizeof line);
        line.used = 1;
        line.coreHandle = *port;
        line.handle = handle;
        snprintf(line.name, sizeof line.name, "%s", name);
        break;
    }
    return 1;
}

// Only the fields below change; everything else stays as the driver reported it.
static int configure_handle(HANDLE handle, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle, &dcb);
    dcb.BaudRate = (DWORD)baudRate;
    dcb.fParity = TRUE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = (BYTE)(dataBits & 0xFF);
    dcb.Parity = parity == 1 ? ODDPARITY : parity == 2 ? EVENPARITY : NOPARITY;
    dcb.StopBits = stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    return SetCommState(handle, &dcb) ? 1 : 0;
}

int plat_port_configure(PlatHandle port, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    Win32Line *line = line_of(port);
    if (cut_off(line)) return 0;  // START SERIAL PORT then opens the port afresh
    if (!configure_handle(handle_of(port), baudRate, dataBits, parity, stopBits)) return 0;
    // Without reconnecting, a line marked down whose HANDLE takes its settings again (START
    // SERIAL PORT) is back: nothing else would ever say so.
    if (line != NULL && line->down) line_up(line);
    if (line != NULL) {
        line->configured = 1;
        line->baudRate = baudRate;
        line->dataBits = dataBits;
        line->parity = parity;
        line->stopBits = stopBits;
    }
    return 1;
}

// MAXDWORD interval with zero totals: a read returns at once with what has arrived.
static int timeouts_of_handle(HANDLE handle)
{
    COMMTIMEOUTS timeouts;
    memset(&timeouts, 0, sizeof timeouts);
    GetCommTimeouts(handle, &timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    timeouts.WriteTotalTimeoutConstant = 1000;
    return SetCommTimeouts(handle, &timeouts) ? 1 : 0;
}

int plat_port_set_timeouts(PlatHandle port)
{
    Win32Line *line = line_of(port);
    if (cut_off(line)) return 0;
    if (!timeouts_of_handle(handle_of(port))) return 0;
    if (line != NULL) line->timeoutsSet = 1;
    return 1;
}

// A pseudo-terminal behind a Wine COM port has no modem lines: these fail there, and
// nothing looks at the result.
void plat_port_raise_dtr(PlatHandle port)
{
    if (cut_off(line_of(port))) return;
    EscapeCommFunction(handle_of(port), SETDTR);
}

void plat_port_raise_rts(PlatHandle port)
{
    if (cut_off(line_of(port))) return;
    EscapeCommFunction(handle_of(port), SETRTS);
}

// Through the DCB's RTS mode, which switches the line at once. WriteFile has already
// waited for the bytes to leave (synchronous handle), so lowering now cuts nothing off.
void plat_port_set_rts(PlatHandle port, int on)
{
    Win32Line *line = line_of(port);
    if (line != NULL) line->rtsOn = on == 1;
    if (cut_off(line)) return;
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle_of(port), &dcb);
    dcb.fRtsControl = on == 1 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    SetCommState(handle_of(port), &dcb);
}

// A write that fails (rather than times out, which succeeds with nothing written) is a line
// that has gone: under Wine a hung-up pseudo-terminal answers error 21 here.
void plat_port_write_byte(PlatHandle port, uint8_t value)
{
    Win32Line *line = line_of(port);
    if (cut_off(line)) return;  // lost, as on a dead line
    DWORD written = 0;
    if (!WriteFile(handle_of(port), &value, 1, &written, NULL))
        line_down(line);
    else if (written == 1)
        plat_watch_written(1, plat_watch_now_ns());
}

// Nothing is held: every byte went out in its own WriteFile, as the program has always
// sent it. One WriteFile per request would put the same bytes on the line, but its write
// time-out would then cover the whole request rather than each byte, so a line that
// stalls would lose a different share of the request.
void plat_port_flush(PlatHandle) {}

// A failed read and a line whose far end has gone (Wine keeps answering "0 bytes") both
// mean "nothing there".
int32_t plat_port_read(PlatHandle port, uint8_t *buffer, int32_t size)
{
    DWORD got = 0;
    if (size <= 0) return 0;
    Win32Line *line = line_of(port);
    if (cut_off(line)) return 0;
    if (!ReadFile(handle_of(port), buffer, (DWORD)size, &got, NULL)) {
        line_down(line);
        return 0;
    }
    plat_watch_handed(buffer, (int32_t)got, plat_watch_now_ns());
    return (int32_t)got;
}

// What is waiting is read and counted, a buffer at a time, as on POSIX: a count taken first
// (ClearCommError) and a purge after it would throw away, uncounted, whatever arrived between
// the two calls, and the capture log would then lose bytes the device sent. Only a line that
// keeps sending is purged after DISCARD_READS_MAX reads.
int32_t plat_port_discard_input(PlatHandle port)
{
    Win32Line *line = line_of(port);
    if (cut_off(line)) return 0;
    uint8_t scratch[DISCARD_READ_SIZE];
    int32_t count = 0;
    int32_t reads = 0;
    for (; reads < DISCARD_READS_MAX; reads++) {
        DWORD got = 0;
        if (!ReadFile(handle_of(port), scratch, sizeof scratch, &got, NULL)) {
            line_down(line);
            return count;
        }
        if (got == 0) return count;
        count += (int32_t)got;
    }
    PurgeComm(handle_of(port), PURGE_RXCLEAR);
    return count;
}

int plat_port_close(PlatHandle port)
{
    Win32Line *line = line_of(port);
    if (line == NULL) return CloseHandle((HANDLE)port) ? 1 : 0;
    line->used = 0;
    if (line->down) {
        lineTotals.downNow--;
        lineTotals.closedDown[com_number(line->name)] = 1;
    }
    if (cut_off(line)) return 1;  // its HANDLE was closed when the line went down
    return CloseHandle(line->handle) ? 1 : 0;
}

// ---- Reconnecting -------------------------------------------------------------------------

void win32_port_reconnect_on(int on)
{
    lineTotals.reconnect = on ? 1 : 0;
}

// One try: the same name opened, the settings it had, DTR raised and RTS as the core left it.
static void try_line(Win32Line *line)
{
    HANDLE handle = open_handle(line->name);
    if (handle == INVALID_HANDLE_VALUE) return;
    if ((line->configured && !configure_handle(handle, line->baudRate, line->dataBits, line->parity, line->stopBits)) ||
        (line->timeoutsSet && !timeouts_of_handle(handle))) {
        CloseHandle(handle);
        return;
    }
    line->handle = handle;
    line_up(line);
    EscapeCommFunction(handle, SETDTR);
    EscapeCommFunction(handle, line->rtsOn ? SETRTS : CLRRTS);
}

int32_t win32_port_reconnect(int32_t *cameBack)
{
    if (cameBack != NULL) *cameBack = 0;
    if (!lineTotals.reconnect || lineTotals.downNow <= 0) return 0;
    int64_t now = now_ms();
    int32_t stillDown = 0;
    for (Win32Line &line : lines) {
        if (!line.used || !line.down) continue;
        if (now >= line.nextTryMs) {
            line.nextTryMs = now + RECONNECT_EVERY_MS;
            try_line(&line);
            if (!line.down && cameBack != NULL) (*cameBack)++;
        }
        if (line.down) stillDown++;
    }
    return stillDown;
}

// ---- What the field module reads ----------------------------------------------------------

int64_t plat_watch_now_ns(void)
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Split, so that the product cannot overflow on a machine that has run for long.
    int64_t seconds = now.QuadPart / frequency.QuadPart;
    int64_t rest = now.QuadPart % frequency.QuadPart;
    return seconds * 1000000000 + rest * 1000000000 / frequency.QuadPart;
}

int plat_watch_line(PlatHandle port, PlatLineState *state)
{
    Win32Line *line = line_of(port);
    if (line == NULL || state == NULL) return 0;
    state->down = line->down;
    state->downs = lineTotals.downs;
    state->ups = lineTotals.ups;
    return 1;
}

int win32_port_open_error(char *out, int32_t size)
{
    if (out == NULL || size <= 0) return 0;
    out[0] = 0;
    if (!lastOpen.failed) return 0;
    char reason[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, lastOpen.error, 0,
                                  reason, sizeof reason, NULL);
    // The system's text ends with a line break, and often a full stop: neither is wanted here.
    while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n' || reason[length - 1] == ' ' ||
                          reason[length - 1] == '.'))
        length--;
    reason[length] = 0;
    if (length == 0)
        snprintf(out, (size_t)size, "%s: error %lu", lastOpen.name, (unsigned long)lastOpen.error);
    else
        snprintf(out, (size_t)size, "%s: %s (error %lu)", lastOpen.name, reason, (unsigned long)lastOpen.error);
    return 1;
}

int plat_watch_port_path(int32_t comNumber, char *out, int32_t size)
{
    if (out == NULL || size <= 0) return 0;
    snprintf(out, (size_t)size, "COM%d", (int)comNumber);
    return 1;
}
