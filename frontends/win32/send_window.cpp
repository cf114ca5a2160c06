// The field kit's Device > Send Request...: a hand-made request (field/hand_request.h) in a
// window of its own: the address, the command letter and the payload text (\xHH for any
// byte), the frame it makes as they are typed, Send and Close, and what became of it.
//
// Principles of operation: the window is modeless and polling goes on behind it. Every change
// of a field reads them again: the frame in hex, or the reason nothing could carry them, and
// for the letter typed the payload the device expects (the table the terminal program's box
// reads, field/hand_request.h). With sequence numbers on the frame carries the sequence
// character the engine gives next, shown again as polling moves it on. Send hands the
// request to the poll engine with the character shown, so the frame sent is the frame shown;
// it goes out between two exchanges of the polling. A letter that changes the device (L, R,
// O, or one the tester does not know) first asks in a message box naming what it does and
// the frame, which stands still while the question is up, and No sends nothing. After every
// poll step (sendw_step) the window follows the request to its reply (hex and text, the
// check verdict, the reply time), a refusal or a time-out. The payload, the frame and the
// result are in the grid's font. Enter and Esc press Send and Close.
#include "frontends/win32/frontend.h"

#include <cstdio>
#include <cstring>

#include "field/hand_request.h"
#include "poll/poll.h"
#include "resources/resource.h"

enum {
    SEND_ADDRESS_ID = 201,
    SEND_LETTER_ID = 202,
    SEND_PAYLOAD_ID = 203,
    SEND_FRAME_ID = 204,
    SEND_RESULT_ID = 205,
    SEND_SEND_ID = IDOK,
    SEND_CLOSE_ID = IDCANCEL,
    SEND_TEXT_SIZE = 4 * HREQ_PAYLOAD_MAX + 8,
    SEND_HEX_PER_LINE = 24,
    SEND_HEX_LINES = 6,
    SEND_SHOW_SIZE = 1024,
};

static const char sendClassName[] = "Ventra send request";

struct SendWindow {
    HWND window;
    HWND address, letter, payload, frame, result;
    HFONT font;       // like the grid's, the window's own (NULL: the stock fixed font)
    int32_t ready;    // the fields make a request: request is it
    int32_t waiting;  // a request of this window is waiting or out
    int32_t asking;   // the question before a letter that changes the device is up
    HreqRequest request;
    uint8_t frameBytes[HREQ_FRAME_SIZE];  // the frame shown, which Send sends
    int32_t frameLength;
    int32_t frameUseSequence;
    int32_t frameSequence;
};

static SendWindow sendWindow;

// Bytes as lines of hex, the first after its title, the last marked when more follow.
static int32_t hex_text(const char *title, const uint8_t *bytes, int32_t length, char *out, int32_t size)
{
    int32_t used = 0;
    for (int32_t line = 0; line < SEND_HEX_LINES && (line == 0 || line * SEND_HEX_PER_LINE < length); line++) {
        int32_t first = line * SEND_HEX_PER_LINE;
        int32_t count = length - first < SEND_HEX_PER_LINE ? length - first : SEND_HEX_PER_LINE;
        char hex[3 * SEND_HEX_PER_LINE + 1];
        hreq_hex(bytes + first, count > 0 ? count : 0, hex, sizeof hex);
        int32_t more = line == SEND_HEX_LINES - 1 && first + SEND_HEX_PER_LINE < length;
        used += snprintf(out + used, (size_t)(size - used), "%s%-8s%s%s", line ? "\r\n" : "", line ? "" : title, hex,
                         more ? " +" : "");
        if (used >= size) return size - 1;
    }
    return used;
}

// The fields read again: the frame, or why nothing could carry them.
static void preview(void)
{
    SendWindow &w = sendWindow;
    char address[8] = "", letter[8] = "";
    static char payload[SEND_TEXT_SIZE];
    GetWindowTextA(w.address, address, sizeof address);
    GetWindowTextA(w.letter, letter, sizeof letter);
    GetWindowTextA(w.payload, payload, sizeof payload);
    char error[160];
    static char text[SEND_SHOW_SIZE];
    int32_t used = 0;
    w.ready = hreq_parse(address, letter, payload, &w.request, error, sizeof error);
    if (!w.ready) {
        used = snprintf(text, sizeof text, "Nothing to send: %s.", error);
    } else {
        w.frameUseSequence = pollContext.useSequence != 0 ? 1 : 0;
        w.frameSequence = pollContext.sequence;
        w.frameLength = hreq_frame(&w.request, w.frameUseSequence, w.frameSequence, w.frameBytes);
        used = hex_text("Frame", w.frameBytes, w.frameLength, text, sizeof text);
        used += snprintf(text + used, sizeof text - (size_t)used, "\r\n%c %s.", w.request.letter,
                         hreq_letter_text(w.request.letter));
    }
    // What the letter typed wants as its payload, whatever the fields make so far.
    if (letter[0] >= 'A' && letter[0] <= 'Z' && used < (int32_t)sizeof text)
        snprintf(text + used, sizeof text - (size_t)used, "\r\nPayload for %c: %s", letter[0],
                 hreq_letter_payload((uint8_t)letter[0]));
    SetWindowTextA(w.frame, text);
}

static void say(const char *text)
{
    SetWindowTextA(sendWindow.result, text);
}

static void send_request(void)
{
    SendWindow &w = sendWindow;
    preview();
    if (!w.ready) {
        say("Not sent: the fields make no request.");
        return;
    }
    if (pollContext.activePort == 0) {
        say("Not sent: no serial port is started (Serial Setup > START SERIAL PORT).");
        return;
    }
    if (hreq_changes_device(w.request.letter)) {
        char question[1024];
        char hex[3 * HREQ_FRAME_SIZE + 1];
        hreq_hex(w.frameBytes, w.frameLength, hex, sizeof hex);
        snprintf(question, sizeof question, "%c %s.\r\n\r\nFrame: %s\r\n\r\nSend it to address %02d?", w.request.letter,
                 hreq_letter_text(w.request.letter), hex, (int)w.request.address);
        // Polling goes on while the question is up (the box's own loop runs the timer); the
        // frame shown, the question's, stands still until the answer.
        w.asking = 1;
        int answer = MessageBoxA(w.window, question, "Send Request", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        w.asking = 0;
        if (sendWindow.window == NULL) return;
        if (answer != IDYES) {
            say("Not sent.");
            return;
        }
    }
    // The frame shown, its sequence character as shown: what was confirmed goes out.
    if (!hreq_send_as(&w.request, w.frameUseSequence, w.frameSequence)) {
        say("Not sent: the hand-made request before it is still out.");
        return;
    }
    w.waiting = 1;
    say("Waiting for a pause between two exchanges of the polling...");
}

void sendw_step(void)
{
    SendWindow &w = sendWindow;
    if (w.window == NULL) return;
    if (!w.waiting && w.ready && !w.asking) {
        // Polling took the sequence character shown, or sequence numbers were turned on or
        // off: the frame is shown again as it would now go out.
        const PollContext &p = pollContext;
        int32_t useSequence = p.useSequence != 0 ? 1 : 0;
        if (useSequence != w.frameUseSequence || (useSequence == 1 && p.sequence != w.frameSequence)) preview();
        return;
    }
    if (!w.waiting) return;
    HreqOutcome o;
    if (hreq_state() != HREQ_ENDED || !hreq_outcome(&o)) return;
    w.waiting = 0;
    static char text[SEND_SHOW_SIZE];
    int32_t used = hex_text("Sent", o.sent, o.sentLength, text, sizeof text);
    if (o.end != HREQ_UNSENT) {
        used += snprintf(text + used, sizeof text - (size_t)used, "\r\n");
        used += hex_text(o.end == HREQ_REPLY ? "Reply" : "Held", o.reply.bytes, o.reply.length, text + used,
                         (int32_t)sizeof text - used);
        used += snprintf(text + used, sizeof text - (size_t)used, "\r\nText    ");
        for (int32_t i = 0; i < o.reply.length && used + 2 < (int32_t)sizeof text; i++) {
            uint8_t c = o.reply.bytes[i];
            text[used++] = c >= 0x20 && c < 0x7F ? (char)c : '.';
        }
        text[used] = 0;
    }
    char outcome[160];
    hreq_outcome_text(&o, outcome, sizeof outcome);
    snprintf(text + used, sizeof text - (size_t)used, "\r\n%s", outcome);
    say(text);
}

static LRESULT CALLBACK send_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == SEND_SEND_ID)
            send_request();
        else if (LOWORD(wParam) == SEND_CLOSE_ID)
            DestroyWindow(window);
        else if (HIWORD(wParam) == EN_CHANGE)
            preview();
        return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY:
        sendWindow.window = NULL;
        if (sendWindow.font != NULL) DeleteObject(sendWindow.font);
        sendWindow.font = NULL;
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void sendw_register(void)
{
    kwin_register_class(sendClassName, send_procedure, (HBRUSH)(COLOR_BTNFACE + 1));
}

static HWND child(const char *className, const char *text, DWORD style, int x, int y, int width, int height, int id,
                  HGDIOBJ font)
{
    HWND control =
        CreateWindowExA(className[0] == 'E' ? WS_EX_CLIENTEDGE : 0, className, text, WS_CHILD | WS_VISIBLE | style, x,
                        y, width, height, sendWindow.window, (HMENU)(INT_PTR)id, appInstance, NULL);
    if (control != NULL) SendMessageA(control, WM_SETFONT, (WPARAM)font, FALSE);
    return control;
}

// Lays the window out: the fields' labels and the buttons in the default GUI font, the
// payload and the bytes in the grid's font, at the grid's size.
static void build(void)
{
    SendWindow &w = sendWindow;
    w.font = kwin_font_copy();
    HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT);
    HGDIOBJ mono = w.font != NULL ? (HGDIOBJ)w.font : GetStockObject(SYSTEM_FIXED_FONT);
    HDC dc = GetDC(w.window);
    SelectObject(dc, mono);
    TEXTMETRICA fixed;
    GetTextMetricsA(dc, &fixed);
    SelectObject(dc, gui);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(w.window, dc);
    int cw = metrics.tmAveCharWidth, ch = metrics.tmHeight;
    int margin = cw * 2, label = cw * 9, field = (ch > fixed.tmHeight ? ch : fixed.tmHeight) + ch / 2,
        line = field + ch / 2;
    int width = (8 + 3 * SEND_HEX_PER_LINE + 2) * fixed.tmAveCharWidth;
    int buttonWidth = cw * 12, buttonHeight = ch * 2;
    int y = margin;
    child("STATIC", "Address", SS_LEFT, margin, y + ch / 4, label, ch, -1, gui);
    w.address = child("EDIT", "", WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, margin + label, y, cw * 6, field,
                      SEND_ADDRESS_ID, gui);
    child("STATIC", "Letter", SS_LEFT, margin + label + cw * 9, y + ch / 4, label, ch, -1, gui);
    w.letter = child("EDIT", "", WS_TABSTOP | ES_UPPERCASE | ES_AUTOHSCROLL, margin + 2 * label + cw * 9, y, cw * 4,
                     field, SEND_LETTER_ID, gui);
    SendMessageA(w.address, EM_LIMITTEXT, 2, 0);
    SendMessageA(w.letter, EM_LIMITTEXT, 1, 0);
    y += line;
    child("STATIC", "Payload", SS_LEFT, margin, y + ch / 4, label, ch, -1, gui);
    w.payload =
        child("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, margin + label, y, width - label, field, SEND_PAYLOAD_ID, mono);
    SendMessageA(w.payload, EM_LIMITTEXT, SEND_TEXT_SIZE - 1, 0);
    y += line;
    // The frame's hex lines, what the letter does and the payload it wants.
    w.frame = child("STATIC", "", SS_LEFT | SS_NOPREFIX, margin, y, width, fixed.tmHeight * (SEND_HEX_LINES + 2),
                    SEND_FRAME_ID, mono);
    y += fixed.tmHeight * (SEND_HEX_LINES + 2) + ch / 2;
    w.result = child("STATIC", "", SS_LEFT | SS_NOPREFIX, margin, y, width, fixed.tmHeight * (2 * SEND_HEX_LINES + 2),
                     SEND_RESULT_ID, mono);
    y += fixed.tmHeight * (2 * SEND_HEX_LINES + 2) + ch / 2;
    child("BUTTON", "Send", WS_TABSTOP | BS_DEFPUSHBUTTON, margin + width - 2 * buttonWidth - cw, y, buttonWidth,
          buttonHeight, SEND_SEND_ID, gui);
    child("BUTTON", "Close", WS_TABSTOP | BS_PUSHBUTTON, margin + width - buttonWidth, y, buttonWidth, buttonHeight,
          SEND_CLOSE_ID, gui);
    y += buttonHeight + margin;
    RECT frame = {0, 0, width + 2 * margin, y};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongPtrA(w.window, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongPtrA(w.window, GWL_EXSTYLE));
    SetWindowPos(w.window, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Device > Send Request...: the window, or the one that is up brought to the front.
void sendw_open(void)
{
    if (sendWindow.window != NULL) {
        SetForegroundWindow(sendWindow.window);
        return;
    }
    memset(&sendWindow, 0, sizeof sendWindow);
    RECT main;
    GetWindowRect(mainWindow, &main);
    sendWindow.window = CreateWindowExA(0, sendClassName, "Send Request", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                        main.left + 80, main.top + 90, 100, 100, mainWindow, NULL, appInstance, NULL);
    if (sendWindow.window == NULL) return;
    build();
    preview();
    ShowWindow(sendWindow.window, SW_SHOW);
    SetFocus(sendWindow.address);
}

// Enter, Esc and Tab in the window, as in a dialog box.
int sendw_translate(MSG *message)
{
    return sendWindow.window != NULL && IsDialogMessageA(sendWindow.window, message);
}
