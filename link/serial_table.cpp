// The serial port table: ten slots, each with a 1000-byte receive ring.
#include <cstdio>
#include <cstring>

#include "link/link.h"

PortRecord portRecords[COM_SLOTS];
PortState portStates[COM_SLOTS];
int32_t comOpenFailure;

const char comBanner[] = "COMM   1.00  " VENTRA_BUILD_DATE "  " VENTRA_BUILD_TIME;

static const int32_t comNumberTable[10] = {0, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009};

static int valid_port(int32_t portId)
{
    return portId >= COM_FIRST_PORT_ID && portId <= COM_LAST_PORT_ID;
}

static int32_t slot_of(int32_t portId)
{
    return portId - COM_FIRST_PORT_ID;
}

static int32_t next_ring_position(int32_t position)
{
    return position + 1 > COM_RING_SIZE - 1 ? 0 : position + 1;
}

void link_init(void)
{
    gate = Gate{};
    for (PortRecord &record : portRecords) record = PortRecord{};
    for (PortState &state : portStates) state = PortState{};
    keyBuffer = KeyBuffer{};
    comOpenFailure = COM_OPEN_NO_FAILURE;
}

int32_t com_port_id(int32_t comNumber)
{
    // Unsigned arithmetic: the subtraction must not overflow for the lowest int.
    if ((uint32_t)comNumber - 1u > 8u) return COM_BAD_NUMBER;
    return comNumberTable[comNumber];
}

void com_init_table(void)
{
    for (int32_t i = 0; i < COM_SLOTS; i++) {
        portStates[i].isOpen = 0;
        portStates[i].reserved = 0;
        portStates[i].claimed = 0;
    }
}

// The gate is still held while the message is up, as the open has not finished; so is
// the failure's kind, for the front end.
static int open_failed(int32_t failure, const char *text)
{
    comOpenFailure = failure;
    plat_message_box(linkErrorCaption, text);
    comOpenFailure = COM_OPEN_NO_FAILURE;
    irqc_leave();
    return 0;
}

// A fresh handle for the slot, its ring empty. 0 when the device cannot be opened.
static int open_slot(int32_t portId, PortRecord &record, PortState &state)
{
    char name[16];
    snprintf(name, sizeof name, "COM%d", (int)(portId - 1000));
    PlatHandle handle = 0;
    if (plat_port_open(name, &handle) != 1) return 0;
    state.isOpen = 1;
    record.rxWriteIndex = 0;
    record.rxReadIndex = 0;
    record.rxByteCount = 0;
    record.portHandle = handle;
    record.lineSettings = ComLineSettings{};
    return 1;
}

// Parity 1 odd, 2 even, anything else none; stopBits holds the number of stop bits, and
// only 2 gives two. What the port took is kept as it was asked for.
static int configure(PortRecord &record, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    int32_t lineParity = parity == 1 || parity == 2 ? parity : 0;
    int32_t lineStopBits = stopBits == 2 ? 2 : 1;
    if (plat_port_configure(record.portHandle, baudRate, dataBits & 0xFF, lineParity, lineStopBits) != 1) return 0;
    record.lineSettings = ComLineSettings{baudRate, dataBits, parity, stopBits};
    return 1;
}

int com_open(int32_t portId, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    if (irqc_enter() == 0) return 0;  // re-entered from an open's message box: leave the port alone
    if (!valid_port(portId)) {
        irqc_leave();
        return 0;
    }
    int32_t slot = slot_of(portId);
    PortRecord &record = portRecords[slot];
    PortState &state = portStates[slot];

    int wasOpen = state.isOpen != 0;
    if (!wasOpen && !open_slot(portId, record, state))
        return open_failed(COM_OPEN_FAILED_OPEN, "Unable to open the port");

    if (!configure(record, baudRate, dataBits, parity, stopBits)) {
        // A port that was open and now refuses its settings is most often a dead handle: the
        // adapter was unplugged or the line hung up. Close it and open the device afresh,
        // once; a port opened just now gets no second try.
        if (!wasOpen) return open_failed(COM_OPEN_FAILED_CONFIGURE, "Unable to configure the serial port");
        plat_port_close(record.portHandle);
        state.isOpen = 0;
        if (!open_slot(portId, record, state)) return open_failed(COM_OPEN_FAILED_OPEN, "Unable to open the port");
        if (!configure(record, baudRate, dataBits, parity, stopBits))
            return open_failed(COM_OPEN_FAILED_CONFIGURE, "Unable to configure the serial port");
    }
    if (plat_port_set_timeouts(record.portHandle) != 1)
        return open_failed(COM_OPEN_FAILED_TIMEOUTS, "Unable to set the time-out parameters");

    plat_port_raise_dtr(record.portHandle);
    plat_port_raise_rts(record.portHandle);
    irqc_leave();
    return 1;
}

int com_configure(int32_t portId, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    if (!valid_port(portId) || portStates[slot_of(portId)].isOpen != 1) return 0;
    if (irqc_enter() == 0) return 0;
    int applied = configure(portRecords[slot_of(portId)], baudRate, dataBits, parity, stopBits);
    irqc_leave();
    return applied;
}

int com_line_settings(int32_t portId, ComLineSettings *out)
{
    if (!valid_port(portId) || portStates[slot_of(portId)].isOpen != 1) return 0;
    const ComLineSettings &taken = portRecords[slot_of(portId)].lineSettings;
    if (taken.baudRate == 0) return 0;
    *out = taken;
    return 1;
}

void com_write(int32_t portId, int32_t value)
{
    if (!valid_port(portId) || portStates[slot_of(portId)].isOpen != 1) return;
    plat_port_write_byte(portRecords[slot_of(portId)].portHandle, (uint8_t)(value & 0xFF));
}

void com_flush(int32_t portId)
{
    if (!valid_port(portId) || portStates[slot_of(portId)].isOpen != 1) return;
    plat_port_flush(portRecords[slot_of(portId)].portHandle);
}

int com_read(int32_t portId, uint8_t *out)
{
    if (!valid_port(portId) || portStates[slot_of(portId)].isOpen != 1) return 0;
    PortRecord &record = portRecords[slot_of(portId)];

    // Re-entered while the gate is held: the bytes stay in the driver for the next call.
    if (irqc_enter() == 0) return 0;
    // Only read while the ring has room, so no undelivered byte is ever overwritten.
    if (record.rxByteCount < COM_RING_SIZE) {
        uint8_t byte;
        if (plat_port_read(record.portHandle, &byte, 1) == 1) {
            record.rxRing[record.rxWriteIndex] = byte;
            record.rxWriteIndex = next_ring_position(record.rxWriteIndex);
            record.rxByteCount++;
        }
    }
    irqc_leave();

    if (record.rxByteCount <= 0) return 0;
    if (irqc_enter() == 0) return 0;
    *out = record.rxRing[record.rxReadIndex];
    record.rxReadIndex = next_ring_position(record.rxReadIndex);
    record.rxByteCount--;
    irqc_leave();
    return 1;
}

int com_set_rts(int32_t portId, int32_t on)
{
    if (!valid_port(portId) || portStates[slot_of(portId)].isOpen != 1) return 0;
    plat_port_set_rts(portRecords[slot_of(portId)].portHandle, on == 1 ? 1 : 0);
    return 1;
}

int32_t com_discard_input(int32_t portId)
{
    if (!valid_port(portId) || portStates[slot_of(portId)].isOpen != 1) return 0;
    // Held means re-entered from a message box: nothing is thrown away this time.
    if (irqc_enter() == 0) return 0;
    PortRecord &record = portRecords[slot_of(portId)];
    int32_t count = record.rxByteCount + plat_port_discard_input(record.portHandle);
    record.rxWriteIndex = 0;
    record.rxReadIndex = 0;
    record.rxByteCount = 0;
    record.rxDiscarded += count;
    irqc_leave();
    return count;
}

int com_is_open(int32_t portId)
{
    return valid_port(portId) && portStates[slot_of(portId)].isOpen == 1 ? 1 : 0;
}

int com_close(int32_t portId)
{
    if (!valid_port(portId)) return 0;
    PortState &state = portStates[slot_of(portId)];
    int result = 0;
    if (state.isOpen == 1) result = plat_port_close(portRecords[slot_of(portId)].portHandle) == 1 ? 1 : 0;
    state.isOpen = 0;
    state.reserved = 0;
    state.claimed = 0;
    return result;
}

int com_claim(int32_t portId)
{
    if (!valid_port(portId)) return COM_CLAIM_BAD_ID;
    PortState &state = portStates[slot_of(portId)];
    if (state.isOpen != 1) return COM_CLAIM_NOT_OPEN;
    if (irqc_enter() == 0) return COM_CLAIM_TAKEN;
    int result = COM_CLAIMED;
    if (state.claimed != 0)
        result = COM_CLAIM_TAKEN;
    else
        state.claimed = 1;
    irqc_leave();
    return result;
}

void com_release(int32_t portId)
{
    if (!valid_port(portId) || portStates[slot_of(portId)].isOpen == 0) return;
    if (irqc_enter() == 0) return;
    portStates[slot_of(portId)].claimed = 0;
    irqc_leave();
}
