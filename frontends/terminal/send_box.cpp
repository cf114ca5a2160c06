// The Send Request box's state and keys (see send_box.h); draw.cpp draws it.
#include "frontends/terminal/send_box.h"

#include <cstdio>
#include <cstring>

#include "poll/poll.h"

SendBox sendBox;

enum { CTRL_H = 8, DELETE = 127, TAB = 9, HEX_PER_LINE = 22 };

// A line of the box: as much of text as it holds.
static void put(char *line, const char *text)
{
    size_t length = strnlen(text, SEND_BOX_LINE_SIZE - 1);
    memcpy(line, text, length);
    line[length] = 0;
}

static void say(const char *first, const char *second)
{
    put(sendBox.message[0], first);
    put(sendBox.message[1], second);
}

void send_box_open(void)
{
    SendBox &b = sendBox;
    b.open = 1;
    b.stage = SB_EDIT;
    b.field = b.address[0] == 0 ? SB_ADDRESS : b.field;
    b.previewed = 0;
    say("Type the address, the letter and the payload (\\xHH for any byte);", "Enter shows the frame.");
}

static char *field_text(int32_t field, int32_t *size)
{
    SendBox &b = sendBox;
    if (field == SB_ADDRESS) {
        *size = (int32_t)sizeof b.address;
        return b.address;
    }
    if (field == SB_LETTER) {
        *size = (int32_t)sizeof b.letter;
        return b.letter;
    }
    *size = (int32_t)sizeof b.payload;
    return b.payload;
}

static void send_it(void)
{
    SendBox &b = sendBox;
    if (pollContext.activePort == 0) {
        b.stage = SB_EDIT;
        say("Not sent: no serial port is started.", "Serial Setup > START SERIAL PORT first.");
        return;
    }
    // The frame shown, its sequence character as shown: what was confirmed goes out.
    if (!hreq_send_as(&b.request, b.frameUseSequence, b.frameSequence)) {
        b.stage = SB_EDIT;
        say("Not sent: the hand-made request before it is still out.", "");
        return;
    }
    b.stage = SB_WAIT;
    say("Waiting for a pause between two exchanges of the polling...", "");
}

// The frame the request will be, with the sequence character the engine gives next.
static void frame_now(void)
{
    SendBox &b = sendBox;
    b.frameUseSequence = pollContext.useSequence != 0 ? 1 : 0;
    b.frameSequence = pollContext.sequence;
    b.frameLength = hreq_frame(&b.request, b.frameUseSequence, b.frameSequence, b.frame);
}

// Enter while typing: the fields read and the frame shown, or sent once shown.
static void enter(void)
{
    SendBox &b = sendBox;
    if (b.previewed) {
        if (!hreq_changes_device(b.request.letter)) {
            send_it();
            return;
        }
        b.stage = SB_CONFIRM;
        char what[SEND_BOX_LINE_SIZE], where[SEND_BOX_LINE_SIZE];
        snprintf(what, sizeof what, "%c %s.", b.request.letter, hreq_letter_text(b.request.letter));
        snprintf(where, sizeof where, "Send it to address %02d? Y sends it, N or Esc does not.",
                 (int)b.request.address);
        say(what, where);
        return;
    }
    char error[160];
    if (!hreq_parse(b.address, b.letter, b.payload, &b.request, error, sizeof error)) {
        say("Nothing sent:", error);
        return;
    }
    frame_now();
    b.previewed = 1;
    char first[SEND_BOX_LINE_SIZE];
    snprintf(first, sizeof first, "%c %s.", b.request.letter, hreq_letter_text(b.request.letter));
    say(first, "Enter sends it, between two exchanges of the polling.");
}

static void edit_key(const MenuKey &key)
{
    SendBox &b = sendBox;
    switch (key.kind) {
    case MK_ENTER: enter(); return;
    case MK_DOWN: b.field = (b.field + 1) % SB_FIELDS; return;
    case MK_UP: b.field = (b.field + SB_FIELDS - 1) % SB_FIELDS; return;
    case MK_CHAR: break;
    default: return;
    }
    int32_t c = key.character;
    if (c == TAB) {
        b.field = (b.field + 1) % SB_FIELDS;
        return;
    }
    int32_t size = 0;
    char *text = field_text(b.field, &size);
    int32_t length = (int32_t)strlen(text);
    if (c == CTRL_H || c == DELETE) {
        if (length > 0) text[length - 1] = 0;
    } else if (c >= 0x20 && c < 0x7F && length + 1 < size) {
        // The letter is a capital; the address takes digits alone.
        if (b.field == SB_LETTER && c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (b.field == SB_ADDRESS && (c < '0' || c > '9')) return;
        text[length] = (char)c;
        text[length + 1] = 0;
    } else {
        return;
    }
    b.previewed = 0;
    say("", "Enter shows the frame.");
}

void send_box_key(const MenuKey &key)
{
    SendBox &b = sendBox;
    if (!b.open) return;
    if (key.kind == MK_ESC) {
        if (b.stage == SB_CONFIRM) {
            b.stage = SB_EDIT;
            say("Not sent.", "");
            return;
        }
        b.open = 0;
        return;
    }
    switch (b.stage) {
    case SB_EDIT: edit_key(key); return;
    case SB_CONFIRM:
        if (key.kind != MK_CHAR) return;
        if (key.character == 'y' || key.character == 'Y') {
            send_it();
        } else if (key.character == 'n' || key.character == 'N') {
            b.stage = SB_EDIT;
            say("Not sent.", "");
        }
        return;
    case SB_DONE:
        // Enter: the same fields again, to send once more or change.
        if (key.kind == MK_ENTER) {
            b.stage = SB_EDIT;
            b.previewed = 0;
            say("", "Enter shows the frame.");
        }
        return;
    default: return;
    }
}

int32_t send_box_step(void)
{
    SendBox &b = sendBox;
    if (!b.open) return 0;
    if (b.previewed && b.stage == SB_EDIT) {
        // Polling took the sequence character shown, or the operator turned sequence numbers
        // on or off: the frame is shown again as it would now go out. Not while the question
        // is up: the frame it shows is the one a yes sends.
        const PollContext &p = pollContext;
        int32_t useSequence = p.useSequence != 0 ? 1 : 0;
        if (useSequence == b.frameUseSequence && (useSequence == 0 || p.sequence == b.frameSequence)) return 0;
        frame_now();
        return 1;
    }
    if (b.stage != SB_WAIT) return 0;
    int32_t state = hreq_state();
    if (state == HREQ_OUT && strncmp(b.message[0], "Sent", 4) != 0) {
        say("Sent, waiting for the reply...", "");
        return 1;
    }
    HreqOutcome o;
    if (state != HREQ_ENDED || !hreq_outcome(&o)) return 0;
    b.stage = SB_DONE;
    char first[SEND_BOX_LINE_SIZE];
    hreq_outcome_text(&o, first, sizeof first);
    say(first, "Enter: the fields again. Esc closes.");
    return 1;
}

// Bytes as hex lines of HEX_PER_LINE, at most SEND_BOX_HEX_LINES, the last marked when more follow.
static int32_t hex_lines(const char *title, const uint8_t *bytes, int32_t length, char (*lines)[SEND_BOX_LINE_SIZE],
                         int32_t n, int32_t max)
{
    for (int32_t line = 0; line < SEND_BOX_HEX_LINES && n < max; line++) {
        int32_t first = line * HEX_PER_LINE;
        if (first >= length && line > 0) break;
        char hex[3 * HEX_PER_LINE + 1];
        int32_t count = length - first < HEX_PER_LINE ? length - first : HEX_PER_LINE;
        hreq_hex(bytes + first, count > 0 ? count : 0, hex, sizeof hex);
        int32_t more = line == SEND_BOX_HEX_LINES - 1 && first + HEX_PER_LINE < length;
        char text[SEND_BOX_LINE_SIZE * 2];
        snprintf(text, sizeof text, "%-8s%s%s", line == 0 ? title : "", hex, more ? " +" : "");
        put(lines[n++], text);
    }
    return n;
}

int32_t send_box_lines(char (*lines)[SEND_BOX_LINE_SIZE], int32_t max)
{
    const SendBox &b = sendBox;
    int32_t n = 0;
    auto add = [&](const char *text) {
        if (n < max) put(lines[n++], text);
    };
    char line[SEND_BOX_LINE_SIZE * 2];
    const char *cursor[SB_FIELDS] = {"", "", ""};
    if (b.stage == SB_EDIT) cursor[b.field] = "_";
    snprintf(line, sizeof line, "Address %s%-*s   Letter %s%-*s   (Tab: next field)", b.address,
             2 - (int)strlen(b.address), cursor[SB_ADDRESS], b.letter, 1 - (int)strlen(b.letter), cursor[SB_LETTER]);
    add(line);
    // The payload's end, where it is typed, when it is longer than the line.
    const int32_t room = SEND_BOX_INNER - 9;
    int32_t length = (int32_t)strlen(b.payload);
    const char *tail = length > room - 1 ? b.payload + length - (room - 2) : b.payload;
    snprintf(line, sizeof line, "Payload %s%.*s%s", tail == b.payload ? "" : "<", (int)room, tail, cursor[SB_PAYLOAD]);
    add(line);
    // What the letter typed wants there (the table both programs' boxes read).
    if (b.letter[0] != 0) {
        snprintf(line, sizeof line, "%c wants %s", b.letter[0], hreq_letter_payload((uint8_t)b.letter[0]));
        add(line);
    }
    add("");
    HreqOutcome o;
    int32_t done = b.stage == SB_DONE && hreq_outcome(&o);
    if (done) {
        n = hex_lines("Sent", o.sent, o.sentLength, lines, n, max);
    } else if (b.previewed) {
        n = hex_lines("Frame", b.frame, b.frameLength, lines, n, max);
    } else {
        add("Frame   (Enter shows it)");
    }
    if (done && o.end != HREQ_UNSENT) {
        add("");
        n = hex_lines(o.end == HREQ_REPLY ? "Reply" : "Held", o.reply.bytes, o.reply.length, lines, n, max);
        // The same bytes as text, a byte that is not printable as ".".
        char text[SEND_BOX_LINE_SIZE];
        int32_t shown = o.reply.length < SEND_BOX_INNER - 8 ? o.reply.length : SEND_BOX_INNER - 8;
        for (int32_t i = 0; i < shown; i++) {
            uint8_t c = o.reply.bytes[i];
            text[i] = c >= 0x20 && c < 0x7F ? (char)c : '.';
        }
        text[shown] = 0;
        snprintf(line, sizeof line, "Text    %s", text);
        add(line);
    }
    add("");
    add(b.message[0]);
    add(b.message[1]);
    return n;
}
