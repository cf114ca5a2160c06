// The About window: a modeless pop-up with the picture, the name, the maker and the date.
#include "frontends/win32/frontend.h"

#include <cstring>

#include "resources/resource.h"
#include "shell/shell.h"

// Shows a small pop-up window that draws a bitmap and five lines of program text. about_register
// must succeed before about_open, which creates its window from the class registered under this
// name. From then on Windows drives the window procedure, which draws everything on WM_PAINT. No
// handle is kept, so each about_open call makes another window.
static const char aboutClassName[] = "About";

static void text_at(HDC dc, int x, int y, const char *text)
{
    TextOutA(dc, x, y, text, (int)strlen(text));
}

// The picture is loaded anew for every paint; nothing is kept between paints.
static void about_paint(HWND window)
{
    // BeginPaint also validates the update region; without it Windows would go on sending
    // WM_PAINT.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));

    HDC pictureDc = CreateCompatibleDC(dc);
    HBITMAP picture = LoadBitmapA(appInstance, MAKEINTRESOURCEA(IDB_ABOUT));
    SelectObject(pictureDc, picture);
    BitBlt(dc, 10, 5, 100, 100, pictureDc, 0, 0, SRCCOPY);
    // The DC goes first because a bitmap still selected into a DC cannot be deleted.
    DeleteDC(pictureDc);
    DeleteObject(picture);

    char title[64];
    wsprintfA(title, "%s  %s", programName, programVersion);
    text_at(dc, 110, 10, title);
    text_at(dc, 110, 30, aboutDescription);
    // Drawn after the picture because it overlaps it: the picture covers rows 5 to 104 and this
    // text starts at row 90.
    text_at(dc, 10, 90, aboutMaker);
    text_at(dc, 30, 120, aboutNote);
    text_at(dc, 45, 105, buildDate);
    EndPaint(window, &paint);
}

static LRESULT CALLBACK about_window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == 1 || LOWORD(wParam) == 2) {
            EndDialog(window, LOWORD(wParam));
            return 1;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_PAINT: about_paint(window); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Returns 0 when the registration fails.
ATOM about_register(HINSTANCE instance, HICON icon)
{
    WNDCLASSEXA windowClass;
    // Zeroing also leaves the class with no extra class or window bytes.
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = about_window_procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszMenuName = NULL;
    windowClass.lpszClassName = aboutClassName;
    windowClass.hIconSm = icon;
    return RegisterClassExA(&windowClass);
}

// Owned by the main window, so it goes when the main window goes.
void about_open(void)
{
    // 350 x 200 is the outer size, caption included, so the area about_paint draws in is smaller.
    HWND about = CreateWindowExA(0, aboutClassName, "About", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 150, 200,
                                 350, 200, mainWindow, NULL, appInstance, NULL);
    ShowWindow(about, SW_SHOW);
}
