// The Windows program's settings file, the field kit's switch: where it lives, when it is
// read and written, and the menu's check marks at the settings. See frontend.h (kset_).
//
// Principles of operation: as Windows' portable programs keep theirs, the file is
// ventra-tester.ini beside the .exe. Where that folder cannot be written (Program Files),
// %APPDATA%\Ventra tester\ventra-tester.ini counts instead: read when it is there (else the
// one beside the .exe), and written. Without either file the program is the specified one:
// nothing is read, written, nor made. Looking for the files reads none; whether the folder
// can be written is tried (a file made and removed at once) only when one of them is there.
// A file with "kit=off" is the specified program's too. The file is read before any window
// (field/settings.h says how), its settings go into the core as the menu's commands set
// them, and it is written after every command that changed a setting, when the window has
// been moved or resized, and at exit: only when what it would hold changed. Each save is
// whole (field/settings.h): a temporary file of its own in the file's folder, flushed, then
// moved over the file with MoveFileEx, so two copies of the program saving one INI leave the
// last whole save. The window's place is the window's own (kit_window.cpp): whoever writes
// the file takes it first.
#include "frontends/win32/frontend.h"

#include <cstdio>
#include <cstring>

#include "field/settings.h"
#include "resources/resource.h"
#include "shell/shell.h"

static const char fileName[] = "ventra-tester.ini";
static const char ownFolderName[] = "Ventra tester";  // in %APPDATA%
static const char caption[] = "Settings";
static const uint32_t rememberedKeys = SETT_SERIAL_KEYS | SETT_WINDOW_KEYS;

enum { MESSAGE_SIZE = SETT_MAX_PROBLEMS * SETT_PROBLEM_SIZE + 3 * MAX_PATH };

struct KitSettings {
    int32_t used;  // a file turned the kit on: it is read and written
    char readPath[MAX_PATH];
    char writePath[MAX_PATH];
    char writeFolder[MAX_PATH];  // made before the first write (the AppData folder)
    int32_t ignored;             // the file could not be read: never written
    char reason[SETT_REASON_SIZE];
    int32_t saveFailed;                             // told once
    uint8_t marked[IDM_STATISTICS - IDM_EXIT + 1];  // the check marks as shown: 1 checked, 2 not
};

static KitSettings ks;

static int exists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// A file made and removed in the folder: whether the program may keep its settings there.
// (GetTempFileName is no test: Wine's gives a name even where it could make no file.)
static int writable(const char *folder)
{
    char probe[MAX_PATH];
    if (snprintf(probe, sizeof probe, "%s\\ventra-tester.%lu.probe", folder, (unsigned long)GetCurrentProcessId()) >=
        (int)sizeof probe)
        return 0;
    HANDLE file = CreateFileA(probe, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    return 1;
}

static int join(char *out, const char *folder, const char *name)
{
    return snprintf(out, MAX_PATH, "%s\\%s", folder, name) < MAX_PATH;
}

// The file that counts, by the rules above: 1 with readPath and writePath set.
static int find_file(void)
{
    char folder[MAX_PATH], beside[MAX_PATH], roaming[MAX_PATH], appDataFile[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return 0;
    char *slash = strrchr(folder, '\\');
    if (slash == NULL) return 0;
    *slash = 0;
    if (!join(beside, folder, fileName)) return 0;
    int besideThere = exists(beside), appDataThere = 0;
    DWORD roamingLength = GetEnvironmentVariableA("APPDATA", roaming, sizeof roaming);
    int haveAppData = roamingLength > 0 && roamingLength < sizeof roaming &&
                      join(ks.writeFolder, roaming, ownFolderName) && join(appDataFile, ks.writeFolder, fileName);
    if (haveAppData) appDataThere = exists(appDataFile);
    if (!besideThere && !appDataThere) return 0;
    if (writable(folder)) {
        if (!besideThere) return 0;
        snprintf(ks.readPath, sizeof ks.readPath, "%s", beside);
        snprintf(ks.writePath, sizeof ks.writePath, "%s", beside);
        ks.writeFolder[0] = 0;
        return 1;
    }
    if (!haveAppData) return 0;
    snprintf(ks.readPath, sizeof ks.readPath, "%s", appDataThere ? appDataFile : beside);
    snprintf(ks.writePath, sizeof ks.writePath, "%s", appDataFile);
    return 1;
}

int kset_find(void)
{
    if (!find_file()) return 0;
    ks.ignored = !sett_load(ks.readPath, ks.reason, sizeof ks.reason);
    if (!ks.ignored && settValues.kit == 0) {
        // Switched off in the file: as if there were none.
        sett_init();
        return 0;
    }
    ks.used = 1;
    sett_to_core();
    return 1;
}

void kset_tell(void)
{
    if (!ks.used) return;
    static char text[MESSAGE_SIZE];
    if (ks.ignored) {
        snprintf(text, sizeof text, "The settings file is ignored, and will not be written:\r\n\r\n%s: %s", ks.readPath,
                 ks.reason);
        MessageBoxA(NULL, text, caption, MB_OK | MB_ICONWARNING);
        return;
    }
    int32_t count = sett_problem_count();
    if (count == 0) return;
    int32_t used = snprintf(text, sizeof text,
                            "Lines of the settings file are ignored, and kept as they are:\r\n\r\n%s", ks.readPath);
    for (int32_t i = 0; i < count && i < SETT_MAX_PROBLEMS && used < (int32_t)sizeof text; i++)
        used += snprintf(text + used, sizeof text - (size_t)used, "\r\n%s", sett_problem(i));
    if (count > SETT_MAX_PROBLEMS && used < (int32_t)sizeof text)
        snprintf(text + used, sizeof text - (size_t)used, "\r\nand %d more", (int)(count - SETT_MAX_PROBLEMS));
    MessageBoxA(NULL, text, caption, MB_OK | MB_ICONWARNING);
}

// The system's words for an error, without the line end it ends with.
static void error_text(DWORD error, char *out, DWORD size)
{
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, out, size, NULL);
    while (length > 0 &&
           (out[length - 1] == '\n' || out[length - 1] == '\r' || out[length - 1] == ' ' || out[length - 1] == '.'))
        out[--length] = 0;
    if (length == 0) snprintf(out, size, "Windows error %lu", (unsigned long)error);
}

int kset_port_ready(void)
{
    if (!ks.used || !sett_given(SETT_COM)) return 1;
    // Looked up among the system's device names, never opened: an open moves DTR and RTS on
    // a real adapter before the operator has started anything. A port that is there but
    // cannot be opened is told as any failed START.
    char name[16], target[MAX_PATH];
    snprintf(name, sizeof name, "COM%d", (int)serialSettings.comNumber);
    if (QueryDosDeviceA(name, target, sizeof target) != 0 || GetLastError() == ERROR_INSUFFICIENT_BUFFER) return 1;
    char reason[160], text[320];
    error_text(GetLastError(), reason, sizeof reason);
    snprintf(text, sizeof text, "The remembered COM %d cannot be opened: no port is started.\r\n\r\n%s: %s",
             (int)serialSettings.comNumber, name, reason);
    MessageBoxA(NULL, text, caption, MB_OK | MB_ICONWARNING);
    return 0;
}

void kset_save(void)
{
    if (!ks.used || ks.ignored) return;
    sett_from_core();
    if (ks.writeFolder[0] != 0) CreateDirectoryA(ks.writeFolder, NULL);
    char reason[SETT_REASON_SIZE];
    if (sett_save(ks.writePath, rememberedKeys, NULL, reason, sizeof reason) || ks.saveFailed) return;
    ks.saveFailed = 1;
    static char text[MESSAGE_SIZE];
    snprintf(text, sizeof text, "The settings cannot be saved:\r\n\r\n%s: %s", ks.writePath, reason);
    MessageBoxA(NULL, text, caption, MB_OK | MB_ICONWARNING);
}

const char *kset_log_folder(void)
{
    return settValues.logFolder;
}

void kset_remember_log(const char *path)
{
    char full[MAX_PATH];
    char *name = NULL;
    DWORD length = GetFullPathNameA(path, sizeof full, full, &name);
    if (length == 0 || length >= sizeof full || name == NULL || name == full) return;
    name[-1] = 0;
    // A folder at a drive's root keeps its backslash ("C:\").
    if (strlen(full) == 2 && full[1] == ':') snprintf(full + 2, sizeof full - 2, "\\");
    if (strlen(full) >= sizeof settValues.logFolder) return;
    snprintf(settValues.logFolder, sizeof settValues.logFolder, "%s", full);
}

// The items that name a setting: every command of the menu tree but those that do something.
static int names_a_setting(int32_t id)
{
    return id != 0 && id != IDM_EXIT && id != IDM_ABOUT && id != IDM_START_PORT && id != IDM_BANK_INCREMENT &&
           id != IDM_FIND_DEVICE;
}

void kset_marks(void)
{
    if (!frontendState.kitOn || mainWindow == NULL) return;
    HMENU menu = GetMenu(mainWindow);
    for (int32_t i = 0; i < menuEntryCount; i++) {
        int32_t id = menuEntries[i].id;
        if (!names_a_setting(id) || id < IDM_EXIT || id > IDM_STATISTICS) continue;
        uint8_t mark = sett_command_checked(id) ? 1 : 2;
        uint8_t &shown = ks.marked[id - IDM_EXIT];
        if (shown == mark) continue;
        shown = mark;
        // The radio bullet where it is the one; unchecked otherwise.
        if (mark == 1)
            CheckMenuRadioItem(menu, (UINT)id, (UINT)id, (UINT)id, MF_BYCOMMAND);
        else
            CheckMenuItem(menu, (UINT)id, MF_BYCOMMAND | MF_UNCHECKED);
    }
}
