// Start-up, the main window, the message loop and the shut-down.
#include "frontends/win32/frontend.h"

#include "link/link.h"
#include "poll/poll.h"
#include "resources/resource.h"
#include "screen/screen.h"
#include "shell/shell.h"

static LRESULT CALLBACK main_window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The field kit's window: its size, its scaling. Nothing when the kit is off.
    LRESULT result = 0;
    if (kwin_message(window, message, wParam, lParam, &result)) return result;
    switch (message) {
    case WM_PAINT: disp_paint(window); return 0;
    case WM_CHAR: kynp_put((int32_t)(wParam & 0xFF)); return 0;
    case WM_COMMAND:
        if (!fkit_command((int32_t)LOWORD(wParam))) cmd_execute((int32_t)LOWORD(wParam));
        return 0;
    case WM_TIMER:
        if (!fkit_timer()) poll_cycle();
        return 0;
    case WM_DESTROY: frontend_shutdown(); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

static ATOM register_main_class(HINSTANCE instance, HICON icon)
{
    WNDCLASSEXA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = main_window_procedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszMenuName = MAKEINTRESOURCEA(IDR_MAINMENU);
    windowClass.lpszClassName = mainClassName;
    windowClass.hIconSm = icon;
    return RegisterClassExA(&windowClass);
}

int frontend_run(HINSTANCE instance, HINSTANCE previousInstance)
{
    if (previousInstance == NULL) {
        HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_ZEPT));
        if (register_main_class(instance, icon) == 0) return 0;
        if (about_register(instance, icon) == 0) return 0;
    }

    // The specified place and size; the field kit's own, where it is on.
    int x = 30, y = 50, width = 750, height = 500, show = SW_SHOWNORMAL;
    kwin_placement(&x, &y, &width, &height, &show);
    mainWindow = CreateWindowExA(0, mainClassName, programName, WS_OVERLAPPEDWINDOW, x, y, width, height, NULL, NULL,
                                 instance, NULL);
    kwin_created();
    ShowWindow(mainWindow, show);
    // The first paint happens here, before disp_reset: it shows the grid as loaded.
    UpdateWindow(mainWindow);
    status_line_update();
    appInstance = instance;
    timerId = SetTimer(mainWindow, MAIN_TIMER_ID, SHELL_TIMER_MS, NULL);
    shell_start();
    fkit_start();

    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0 && message.message != WM_QUIT) {
        if (!fkit_translate(&message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        shell_after_message();
    }
    fkit_finish();
    return 0;
}

// The timer goes before the gate: both happen inside one message, so no other message
// can tell their order.
void frontend_shutdown(void)
{
    KillTimer(mainWindow, timerId);
    shell_stop();
    PostQuitMessage(0);
}
