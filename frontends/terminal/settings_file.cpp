// The terminal program's settings file: found, read, told about, written (settings_file.h).
#include "frontends/terminal/settings_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "field/settings.h"
#include "frontends/terminal/options.h"
#include "frontends/terminal/ui.h"
#include "platform/posix/posix_ports.h"
#include "shell/shell.h"

enum { SETF_PATH_SIZE = 1024 };  // a longer home is not used for settings

static const char fileName[] = "ventra-tester/ventra-tester.conf";
static const char header[] = "# ventra-tester's settings (man ventra-tester, FILES); remove this file to start afresh";
static const char boxCaption[] = "Settings";
static const uint32_t rememberedKeys = SETT_SERIAL_KEYS | SETT_MASK(SETT_PORT_PATH);

struct SettingsFile {
    int32_t used;               // a file is read and written: no --no-settings, and a home for it
    char base[SETF_PATH_SIZE];  // $XDG_CONFIG_HOME, or ~/.config
    char path[SETF_PATH_SIZE];
    int32_t ignored;  // the file could not be read: never written
    char reason[SETT_REASON_SIZE];
    int32_t portRemembered;  // the COM port chosen is the file's, not the command line's
    int32_t saveFailed;      // told once
    const char *boxText;     // a box left for the loop to show (setf_box), nullptr for none
    char boxDetail[UI_DETAIL_SIZE];
};

static SettingsFile setf;

static void tell(const char *text, const char *detail)
{
    setf.boxText = text;
    snprintf(setf.boxDetail, sizeof setf.boxDetail, "%s", detail);
}

// The base folder of the XDG rules: XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config. 0 when there is neither.
static int find_base(void)
{
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        snprintf(setf.base, sizeof setf.base, "%s", xdg);
    } else {
        const char *home = getenv("HOME");
        if (home == nullptr || home[0] != '/') return 0;
        snprintf(setf.base, sizeof setf.base, "%s/.config", home);
    }
    return snprintf(setf.path, sizeof setf.path, "%s/%s", setf.base, fileName) < (int)sizeof setf.path;
}

// The folder of the capture log, as an absolute path.
static void remember_log_folder(const char *logPath)
{
    char folder[SETF_PATH_SIZE];
    const char *slash = strrchr(logPath, '/');
    if (slash == nullptr)
        snprintf(folder, sizeof folder, ".");
    else if (slash == logPath)
        snprintf(folder, sizeof folder, "/");
    else
        snprintf(folder, sizeof folder, "%.*s", (int)(slash - logPath), logPath);
    char absolute[PATH_MAX];  // realpath's size
    if (realpath(folder, absolute) == nullptr) return;
    // A folder too long to keep is not remembered rather than remembered cut.
    size_t length = strlen(absolute);
    if (length >= sizeof settValues.logFolder) return;
    memcpy(settValues.logFolder, absolute, length + 1);
}

void setf_start(void)
{
    const TermOptions &o = termOptions;
    setf.used = o.noSettings != 1 && find_base();
    if (setf.used) {
        setf.ignored = !sett_load(setf.path, setf.reason, sizeof setf.reason);
        // The remembered path goes with the remembered number, unless the command line maps it.
        const SettValues &v = settValues;
        int32_t mapped = 0;
        for (int32_t i = 0; i < o.mapCount; i++) mapped = mapped || o.mapComNumber[i] == v.comNumber;
        if (sett_given(SETT_COM) && sett_given(SETT_PORT_PATH) && v.portPath[0] != 0 && !mapped)
            posix_port_map(v.comNumber, v.portPath);
        sett_to_core();
        setf.portRemembered = sett_given(SETT_COM) && o.mapCount == 0;
        if (o.logPath != nullptr) remember_log_folder(o.logPath);
    }
    if (o.mapCount > 0) cmd_execute(IDM_COM1 + o.mapComNumber[0] - 1);
}

void setf_tell(void)
{
    if (!setf.used) return;
    char detail[UI_DETAIL_SIZE];
    if (setf.ignored) {
        snprintf(detail, sizeof detail, "%s: %s", setf.path, setf.reason);
        tell("The settings file is ignored, and will not be written:", detail);
        return;
    }
    int32_t count = sett_problem_count();
    if (count == 0) return;
    int32_t used = snprintf(detail, sizeof detail, "%s", setf.path);
    for (int32_t i = 0; i < count && i < SETT_MAX_PROBLEMS && used < (int32_t)sizeof detail; i++)
        used += snprintf(detail + used, sizeof detail - (size_t)used, "\n%s", sett_problem(i));
    if (count > SETT_MAX_PROBLEMS && used < (int32_t)sizeof detail)
        snprintf(detail + used, sizeof detail - (size_t)used, "\nand %d more", (int)(count - SETT_MAX_PROBLEMS));
    tell("Lines of the settings file are ignored, and kept as they are:", detail);
}

int setf_port_ready(void)
{
    if (!setf.portRemembered) return 1;
    // Looked at, never opened: an open moves DTR and RTS on a real adapter, before the
    // operator has started anything.
    char path[POSIX_PORT_PATH_SIZE];
    posix_port_path(serialSettings.comNumber, path, sizeof path);
    struct stat st;
    if (stat(path, &st) != 0)
        posix_port_note_open(path, errno == ENOENT ? POSIX_OPEN_MISSING : POSIX_OPEN_OTHER, errno);
    else if (!S_ISCHR(st.st_mode))
        posix_port_note_open(path, POSIX_OPEN_NOT_SERIAL, 0);
    else if (access(path, R_OK | W_OK) != 0)
        posix_port_note_open(path, errno == EACCES ? POSIX_OPEN_PERMISSION : POSIX_OPEN_OTHER, errno);
    else
        return 1;
    char detail[UI_DETAIL_SIZE];
    posix_port_open_error(detail, sizeof detail);
    static char text[80];
    snprintf(text, sizeof text, "The remembered COM %d cannot be opened: no port is started.",
             (int)serialSettings.comNumber);
    tell(text, detail);
    return 0;
}

// Each missing folder of path made, as the XDG rules ask, for the owner alone.
static void make_folders(const char *path)
{
    char folder[SETF_PATH_SIZE];
    snprintf(folder, sizeof folder, "%s", path);
    for (char *at = folder + 1; *at != 0; at++) {
        if (*at != '/') continue;
        *at = 0;
        if (mkdir(folder, 0700) != 0 && errno != EEXIST) return;
        *at = '/';
    }
}

static void save(int onScreen)
{
    if (!setf.used || setf.ignored) return;
    sett_from_core();
    posix_port_path(settValues.comNumber, settValues.portPath, sizeof settValues.portPath);
    make_folders(setf.path);
    char reason[SETT_REASON_SIZE];
    if (sett_save(setf.path, rememberedKeys, header, reason, sizeof reason) || setf.saveFailed) return;
    setf.saveFailed = 1;
    char detail[UI_DETAIL_SIZE];
    snprintf(detail, sizeof detail, "%s: %s", setf.path, reason);
    if (onScreen)
        tell("The settings cannot be saved:", detail);
    else
        fprintf(stderr, "ventra-tester: the settings cannot be saved: %s\n", detail);
}

void setf_changed(void)
{
    save(1);
}

void setf_finish(void)
{
    save(0);
}

int setf_box(const char **caption, const char **text, const char **detail)
{
    if (setf.boxText == nullptr) return 0;
    *caption = boxCaption;
    *text = setf.boxText;
    *detail = setf.boxDetail;
    setf.boxText = nullptr;
    return 1;
}
