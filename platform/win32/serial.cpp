// Serial device on the Win32 COM API: synchronous handles, non-blocking reads through the
// time-outs, one byte per write.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

static HANDLE handle_of(PlatHandle port)
{
    return (HANDLE)port;
}

// "COM1".."COM9" open as they stand; from COM10 on Windows knows the name only in the
// device namespace, so those get the "\\.\" prefix.
int plat_port_open(const char *name, PlatHandle *port)
{
    char path[32];
    if (strlen(name) > 4)
        snprintf(path, sizeof path, "\\\\.\\%s", name);
    else
        snprintf(path, sizeof path, "%s", name);
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    *port = (PlatHandle)handle;
    return 1;
}

// Only the fields below change; everything else stays as the driver reported it.
int plat_port_configure(PlatHandle port, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle_of(port), &dcb);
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
    return SetCommState(handle_of(port), &dcb) ? 1 : 0;
}

// MAXDWORD interval with zero totals: a read returns at once with what has arrived.
int plat_port_set_timeouts(PlatHandle port)
{
    COMMTIMEOUTS timeouts;
    memset(&timeouts, 0, sizeof timeouts);
    GetCommTimeouts(handle_of(port), &timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    timeouts.WriteTotalTimeoutConstant = 1000;
    return SetCommTimeouts(handle_of(port), &timeouts) ? 1 : 0;
}

// A pseudo-terminal behind a Wine COM port has no modem lines: these fail there, and
// nothing looks at the result.
void plat_port_raise_dtr(PlatHandle port)
{
    EscapeCommFunction(handle_of(port), SETDTR);
}

void plat_port_raise_rts(PlatHandle port)
{
    EscapeCommFunction(handle_of(port), SETRTS);
}

// Through the DCB's RTS mode, which switches the line at once. WriteFile has already
// waited for the bytes to leave (synchronous handle), so lowering now cuts nothing off.
void plat_port_set_rts(PlatHandle port, int on)
{
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle_of(port), &dcb);
    dcb.fRtsControl = on == 1 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    SetCommState(handle_of(port), &dcb);
}

void plat_port_write_byte(PlatHandle port, uint8_t value)
{
    DWORD written = 0;
    WriteFile(handle_of(port), &value, 1, &written, NULL);
}

// Nothing is held: every byte went out in its own WriteFile, as the program has always
// sent it. One WriteFile per request would put the same bytes on the line, but its write
// time-out would then cover the whole request rather than each byte, so a line that
// stalls would lose a different share of the request.
void plat_port_flush(PlatHandle)
{
}

// A failed read and a line whose far end has gone (Wine keeps answering "0 bytes") both
// mean "nothing there".
int32_t plat_port_read(PlatHandle port, uint8_t *buffer, int32_t size)
{
    DWORD got = 0;
    if (size <= 0) return 0;
    if (!ReadFile(handle_of(port), buffer, (DWORD)size, &got, NULL)) return 0;
    return (int32_t)got;
}

// The count first (what the driver holds), then the purge. ClearCommError also clears the
// port's error flags, which nothing here reads.
int32_t plat_port_discard_input(PlatHandle port)
{
    DWORD errors = 0;
    COMSTAT status;
    memset(&status, 0, sizeof status);
    int32_t count = ClearCommError(handle_of(port), &errors, &status) ? (int32_t)status.cbInQue : 0;
    PurgeComm(handle_of(port), PURGE_RXCLEAR);
    return count;
}

int plat_port_close(PlatHandle port)
{
    return CloseHandle(handle_of(port)) ? 1 : 0;
}
