// The scan for the device: line settings and addresses tried with the Price status request.
#include "shell/scan.h"

#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/shell.h"

ScanState scanState;

static const int32_t rates[] = {9600, 4800, 2400, 1200};
static const int32_t parities[] = {0, 2, 1};  // none, even, odd
static const int32_t dataSizes[] = {8, 7};

int32_t scan_settings_count(void)
{
    return SCAN_SETTINGS;
}

// Rate, then parity, then data bits: index = ((rate * 3) + parity) * 2 + data bits.
ScanSetting scan_setting(int32_t index)
{
    if (index < 0 || index >= SCAN_SETTINGS) index = 0;
    ScanSetting s;
    s.baudRate = rates[index / 6];
    s.parity = parities[(index / 2) % 3];
    s.dataBits = dataSizes[index % 2];
    s.stopBits = 1;
    return s;
}

static int32_t bits_per_character(ScanSetting s)
{
    return 1 + s.dataBits + (s.parity != 0 ? 1 : 0) + s.stopBits;
}

// Milliseconds, rounded up, that count characters take on the wire at the setting.
static int32_t wire_ms(ScanSetting s, int32_t count)
{
    int32_t bits = count * bits_per_character(s);
    return (bits * 1000 + s.baudRate - 1) / s.baudRate;
}

// The device can only begin once the whole request is in, and its reply is at most the
// Z reply's 24 characters. The margin is the device's turnaround (the simulator's default is
// 5 ms, real devices answer within tens of ms), a USB adapter's receive latency (16 ms by
// default on the common ones) and the host's scheduling, kept small enough that all 480
// probes stay under a minute and a half (57 s of them is wire time). A reply begun by the
// deadline gets one more wait; one that comes later still counts at the next probe.
int32_t scan_probe_ms(ScanSetting setting)
{
    return wire_ms(setting, SCAN_REQUEST_BYTES + SCAN_LONGEST_REPLY) + SCAN_MARGIN_MS;
}

// A reply to the last probe begun SCAN_LATE_MS after the probe left the wire must still be
// heard at the setting it answers: heard at the next setting it would be garbled on a real
// line, and on a line that keeps the bytes (a pseudo-terminal) taken for a device there.
// The earlier probes' late replies come meanwhile.
int32_t scan_drain_ms(ScanSetting setting)
{
    int32_t beyond = wire_ms(setting, SCAN_REQUEST_BYTES) + SCAN_LATE_MS - scan_probe_ms(setting);
    return beyond > 0 ? beyond : 0;
}

void scan_init(void)
{
    memset(&scanState, 0, sizeof scanState);
}

int scan_running(void)
{
    return scanState.phase != SCAN_IDLE && scanState.phase != SCAN_DONE;
}

static void add_result(int32_t kind, int32_t address, int32_t bytes)
{
    ScanState &s = scanState;
    if (s.resultCount >= SCAN_MAX_RESULTS) return;
    s.results[s.resultCount++] = ScanResult{kind, s.setting, address, bytes};
}

int scan_start(int32_t portId, int32_t full, int64_t nowMs)
{
    (void)nowMs;
    if (portId < COM_FIRST_PORT_ID || portId > COM_LAST_PORT_ID) return 0;
    scan_init();
    ScanState &s = scanState;
    s.portWasOpen = portStates[portId - COM_FIRST_PORT_ID].isOpen == 1;
    ScanSetting first = scan_setting(0);
    // A port the poll engine has not started is opened here; one it has is taken over, and
    // what it took (not the operator's settings, which may not be applied yet) is given back.
    if (s.portWasOpen) {
        s.portSettingsKnown = com_line_settings(portId, &s.portSettings);
    } else if (!com_open(portId, first.baudRate, first.dataBits, first.parity, first.stopBits)) {
        com_close(portId);
        return 0;
    }
    s.savedActivePort = pollContext.activePort;
    // The exchange under way loses its reply to the scan: it ends as timed out, without the
    // hold, at polling's first step after the scan.
    if (pollContext.awaitingReply == 1) poll_line_back();
    pollContext.activePort = 0;
    pollContext.statusDirty = 1;
    // The port is the scan's: no pump is polled, and no cell is confirmed, until polling has it back.
    disp_stale_all();
    s.portId = portId;
    s.full = full != 0;
    s.probesTotal = SCAN_SETTINGS * SCAN_ADDRESSES;
    s.phase = SCAN_CONFIGURE;
    return 1;
}

// The port back as it was, and the poll engine's port with it.
static void give_back(void)
{
    ScanState &s = scanState;
    if (s.rtsUp) com_set_rts(s.portId, 0);
    s.rtsUp = 0;
    if (s.portWasOpen) {
        // A port that never took settings keeps the scan's last.
        const ComLineSettings &o = s.portSettings;
        if (s.portSettingsKnown) com_configure(s.portId, o.baudRate, o.dataBits, o.parity, o.stopBits);
        // The probes' late replies answer nothing the poll engine will send.
        com_discard_input(s.portId);
    } else {
        com_close(s.portId);
    }
    pollContext.activePort = s.savedActivePort;
    pollContext.statusDirty = 1;
}

static void finish(int32_t end)
{
    ScanState &s = scanState;
    if (!scan_running()) return;
    give_back();
    s.phase = SCAN_DONE;
    s.end = end;
}

void scan_stop(void)
{
    finish(SCAN_END_STOPPED);
}

// The setting is done: what never framed a reply is noise at it.
static void next_setting(void)
{
    ScanState &s = scanState;
    s.settingNoise += s.replyLength;
    s.replyLength = 0;
    if (s.settingNoise > 0) add_result(SCAN_NOISE, 0, s.settingNoise);
    s.settingNoise = 0;
    s.address = 0;
    int stopHere = s.settingFinds > 0 && !s.full;
    s.settingFinds = 0;
    s.settingFoundMask = 0;
    s.setting++;
    if (stopHere || s.setting >= SCAN_SETTINGS) {
        finish(SCAN_END_COMPLETE);
        return;
    }
    s.phase = SCAN_CONFIGURE;
}

static void configure_setting(void)
{
    ScanState &s = scanState;
    ScanSetting setting = scan_setting(s.setting);
    if (com_configure(s.portId, setting.baudRate, setting.dataBits, setting.parity, setting.stopBits)) {
        s.phase = SCAN_SEND;
        return;
    }
    add_result(SCAN_REFUSED, 0, 0);
    s.probesDone += SCAN_ADDRESSES;
    next_setting();
}

static void send_probe(int64_t nowMs)
{
    ScanState &s = scanState;
    uint8_t *r = s.request;
    r[0] = ':';
    r[1] = (uint8_t)('0' + s.address / 10);
    r[2] = (uint8_t)('0' + s.address % 10);
    r[3] = LETTER_PRICE_STATUS;
    r[4] = POLL_EOT;
    r[5] = poll_check_byte(r, 5);
    // As the poll engine does: RTS up first, then the frame in one piece. The line is
    // cleaned only before a setting's first probe (bytes from before the setting answer none
    // of its probes); later, a late reply still under way must not lose its first bytes.
    com_set_rts(s.portId, 1);
    s.rtsUp = 1;
    if (s.address == 0) com_discard_input(s.portId);
    for (int32_t i = 0; i < SCAN_REQUEST_BYTES; i++) com_write(s.portId, r[i]);
    com_flush(s.portId);
    ScanSetting setting = scan_setting(s.setting);
    s.sentMs = nowMs;
    s.rtsDownMs = nowMs + wire_ms(setting, SCAN_REQUEST_BYTES);
    s.deadlineMs = nowMs + scan_probe_ms(setting);
    s.extended = 0;
    s.phase = SCAN_WAIT;
}

// A device found at this setting, once per address. An address not yet probed at this
// setting answers a probe of the setting before, heard after its drain: it counts nowhere.
static void credit(int32_t address, int32_t kind)
{
    ScanState &s = scanState;
    if (address > s.address) return;
    if ((s.settingFoundMask >> address) & 1u) return;
    s.settingFoundMask |= 1u << address;
    add_result(kind, address, 0);
    s.settingFinds++;
    s.devicesFound++;
}

// ":" and two digits of an address 00..19, as far as they have arrived.
static int could_be_header(const uint8_t *b, int32_t n, int32_t i)
{
    if (b[i] != ':') return 0;
    if (i + 1 < n && b[i + 1] != '0' && b[i + 1] != '1') return 0;
    if (i + 2 < n && (b[i + 2] < '0' || b[i + 2] > '9')) return 0;
    return 1;
}

// The first count bytes of the probe out, more than ":" alone and less than all of it: its
// echo, cut short.
static int echo_cut_short(const uint8_t *b, int32_t count)
{
    return count >= 3 && count < SCAN_REQUEST_BYTES && memcmp(b, scanState.request, (size_t)count) == 0;
}

// A Z request to an address: a probe's echo. No reply has this form.
static int probe_frame(const uint8_t *b, int32_t length)
{
    return length == SCAN_REQUEST_BYTES && b[3] == LETTER_PRICE_STATUS && b[4] == POLL_EOT &&
           b[5] == poll_check_byte(b, 5);
}

// Walks the setting's bytes not yet framed: replies credited, echoes passed over, the rest
// noise. What may still become a reply (from a ":" that could start one) stays for the
// next look.
static void frame_bytes(void)
{
    ScanState &s = scanState;
    const uint8_t *b = s.reply;
    int32_t n = s.replyLength;
    int32_t i = 0;
    while (i < n) {
        if (!could_be_header(b, n, i)) {
            s.settingNoise++;
            i++;
            continue;
        }
        int32_t eot = i + 3;
        while (eot < n && b[eot] != POLL_EOT && b[eot] != ':') eot++;
        if (eot >= n) break;  // not ended yet
        if (b[eot] == ':') {
            // A new start inside the body: what came before it framed nothing, or it was
            // the echo cut short before its EOT.
            if (!echo_cut_short(&b[i], eot - i)) s.settingNoise += eot - i;
            i = eot;
            continue;
        }
        if (eot + 1 >= n) break;  // the check byte is still to come
        if (b[eot + 1] == ':' && echo_cut_short(&b[i], eot + 1 - i)) {
            // The echo lost its check byte (no probe's check byte is ':'): the ':' starts the reply.
            i = eot + 1;
            continue;
        }
        int32_t length = eot + 2 - i;
        if (probe_frame(&b[i], length)) {
            i += length;
            continue;
        }
        if (b[eot + 1] != poll_check_byte(&b[i], eot + 1 - i)) {
            s.settingNoise += length;
            i += length;
            continue;
        }
        credit((b[i + 1] - '0') * 10 + (b[i + 2] - '0'),
               length == 7 && b[i + 3] == '?' ? SCAN_FOUND_REFUSAL : SCAN_FOUND_OK);
        i += length;
    }
    memmove(s.reply, s.reply + i, (size_t)(n - i));
    s.replyLength = n - i;
}

// Takes what has arrived (at most SCAN_READS_PER_STEP bytes a step) and frames it.
static void take_bytes(int64_t nowMs)
{
    ScanState &s = scanState;
    if (s.rtsUp && nowMs >= s.rtsDownMs) {
        com_set_rts(s.portId, 0);
        s.rtsUp = 0;
    }
    uint8_t byte;
    int32_t reads = 0;
    for (; reads < SCAN_READS_PER_STEP && com_read(s.portId, &byte); reads++) {
        if (s.replyLength >= SCAN_REPLY_SIZE) {
            frame_bytes();
            // A run this long without an end frames nothing.
            if (s.replyLength >= SCAN_REPLY_SIZE) {
                s.settingNoise += s.replyLength;
                s.replyLength = 0;
            }
        }
        s.reply[s.replyLength++] = byte;
    }
    s.moreToRead = reads == SCAN_READS_PER_STEP;
    frame_bytes();
}

static int all_found(void)
{
    return scanState.settingFoundMask == (1u << SCAN_ADDRESSES) - 1u;
}

// A reply begun by the deadline gets the time the whole reply takes, once.
static int wait_over(int64_t nowMs)
{
    ScanState &s = scanState;
    if (nowMs < s.deadlineMs) return 0;
    if (s.replyLength > 0 && !s.extended) {
        s.extended = 1;
        s.deadlineMs = nowMs + scan_probe_ms(scan_setting(s.setting));
        return 0;
    }
    return 1;
}

static void end_probe(void)
{
    ScanState &s = scanState;
    if (s.rtsUp) com_set_rts(s.portId, 0);
    s.rtsUp = 0;
    s.probesDone++;
    s.address++;
    if (s.address < SCAN_ADDRESSES) {
        s.phase = SCAN_SEND;
        return;
    }
    // Every address probed: the late replies to the last probes, heard at this setting.
    s.phase = SCAN_DRAIN;
    s.deadlineMs = s.sentMs + wire_ms(scan_setting(s.setting), SCAN_REQUEST_BYTES) + SCAN_LATE_MS;
    s.extended = 0;
}

static void wait_reply(int64_t nowMs)
{
    ScanState &s = scanState;
    take_bytes(nowMs);
    if (((s.settingFoundMask >> s.address) & 1u) || wait_over(nowMs)) end_probe();
}

static void drain(int64_t nowMs)
{
    take_bytes(nowMs);
    if (all_found() || wait_over(nowMs)) next_setting();
}

int scan_step(int64_t nowMs)
{
    ScanState &s = scanState;
    // Work that needs no waiting goes on in the same step: a setting and its first probe,
    // a probe ended and the next one sent, a drain ended and the next setting begun.
    for (int32_t guard = 0; guard < SCAN_SETTINGS + 4; guard++) {
        int32_t before = s.phase;
        if (s.phase == SCAN_CONFIGURE)
            configure_setting();
        else if (s.phase == SCAN_SEND)
            send_probe(nowMs);
        else if (s.phase == SCAN_WAIT)
            wait_reply(nowMs);
        else if (s.phase == SCAN_DRAIN)
            drain(nowMs);
        if (s.phase == before || s.phase == SCAN_WAIT) break;
    }
    return scan_running();
}

int64_t scan_wake_ms(void)
{
    const ScanState &s = scanState;
    if (!scan_running()) return -1;
    if ((s.phase != SCAN_WAIT && s.phase != SCAN_DRAIN) || s.moreToRead) return 0;
    return s.rtsUp && s.rtsDownMs < s.deadlineMs ? s.rtsDownMs : s.deadlineMs;
}

// Whole probes and drains: the one under way counts in full.
int64_t scan_time_left_ms(void)
{
    const ScanState &s = scanState;
    if (!scan_running()) return 0;
    ScanSetting now = scan_setting(s.setting);
    int64_t left = (int64_t)(SCAN_ADDRESSES - s.address) * scan_probe_ms(now) + scan_drain_ms(now);
    for (int32_t i = s.setting + 1; i < SCAN_SETTINGS; i++)
        left += (int64_t)SCAN_ADDRESSES * scan_probe_ms(scan_setting(i)) + scan_drain_ms(scan_setting(i));
    return left;
}

int scan_apply(int32_t resultIndex)
{
    const ScanState &s = scanState;
    if (resultIndex < 0 || resultIndex >= s.resultCount) return 0;
    const ScanResult &r = s.results[resultIndex];
    if (r.kind != SCAN_FOUND_OK && r.kind != SCAN_FOUND_REFUSAL) return 0;
    ScanSetting setting = scan_setting(r.setting);
    serialSettings.comNumber = s.portId - COM_FIRST_PORT_ID + 1;
    serialSettings.baudRate = setting.baudRate;
    serialSettings.parity = setting.parity;
    serialSettings.dataBits = setting.dataBits;
    serialSettings.stopBits = setting.stopBits;
    pollContext.device = r.address % 10;
    pollContext.statusDirty = 1;
    return 1;
}

static char parity_letter(int32_t parity)
{
    return parity == 2 ? 'E' : parity == 1 ? 'O' : 'N';
}

// useHint follows the count of devices found: how this front end applies one.
void scan_status_text(char *out, int32_t size, const char *useHint)
{
    const ScanState &s = scanState;
    int32_t comNumber = s.portId - COM_FIRST_PORT_ID + 1;
    if (s.phase == SCAN_DONE) {
        const char *how = s.end == SCAN_END_STOPPED ? "Stopped" : "Done";
        if (s.devicesFound > 0)
            snprintf(out, (size_t)size, "%s: %d found on COM %d. %s", how, (int)s.devicesFound, (int)comNumber,
                     useHint);
        else
            snprintf(out, (size_t)size, "%s: no device answered on COM %d.", how, (int)comNumber);
        return;
    }
    ScanSetting t = scan_setting(s.setting);
    int64_t left = (scan_time_left_ms() + 999) / 1000;
    // In the drain, the last address is still being listened to.
    int32_t address = s.address < SCAN_ADDRESSES ? s.address : SCAN_ADDRESSES - 1;
    snprintf(out, (size_t)size, "COM %d  %d %c%d%d  address %02d   at most %d:%02d left", (int)comNumber,
             (int)t.baudRate, parity_letter(t.parity), (int)t.dataBits, (int)t.stopBits, (int)address, (int)(left / 60),
             (int)(left % 60));
}

void scan_result_text(int32_t index, char *out, int32_t size)
{
    out[0] = 0;
    if (index < 0 || index >= scanState.resultCount) return;
    const ScanResult &r = scanState.results[index];
    ScanSetting t = scan_setting(r.setting);
    char line[24];
    snprintf(line, sizeof line, "%4d %c%d%d", (int)t.baudRate, parity_letter(t.parity), (int)t.dataBits,
             (int)t.stopBits);
    switch (r.kind) {
    case SCAN_FOUND_OK:
    case SCAN_FOUND_REFUSAL:
        snprintf(out, (size_t)size, "Device  address %02d  %s  %s", (int)r.address, line,
                 r.kind == SCAN_FOUND_OK ? "replied" : "refused the request");
        break;
    case SCAN_NOISE: snprintf(out, (size_t)size, "Noise   %s  %d bytes framed nothing", line, (int)r.bytes); break;
    default: snprintf(out, (size_t)size, "Port    %s  setting refused by the port", line); break;
    }
}
