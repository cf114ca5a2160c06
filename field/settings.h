// SETT: the settings both testers remember between runs, kept in a text file of
// "key=value" lines (the INI form of Windows' portable programs): ventra-tester.ini beside
// the Windows program, $XDG_CONFIG_HOME/ventra-tester/ventra-tester.conf for the terminal
// program. Where the file lives is each front end's; what it holds and how it is read and
// written is this module's.
//
// Principles of operation: the file is read whole into the module's one record (at most
// SETT_FILE_LIMIT bytes: a larger file, or one that cannot be read, is ignored and never
// written over). Each line is blank, a comment (";" or "#" first), a section ("[...]",
// which only groups lines for the reader's eye) or "key = value", blanks allowed around
// both, the key in any case. A key's first line with a good value holds it; every other
// line is kept exactly as it stands. A bad line (no "=", an unknown key, a value outside
// its range, a key given again, a byte that is not text) is one problem, with its line
// number and why, and its key keeps its default. Writing renders the file anew from the
// text read: every line as it was, the value of each key's holding line replaced by the
// value now (its bytes unchanged while the value is), and the keys the caller remembers
// that no line holds added at the end, in the file's own line ends. A write is atomic: a
// temporary file in the same folder, flushed to the disk, renamed over the old one, so
// that a crash or a full disk leaves the old file or the new one, never half of one. Only
// the C library's file calls (on Windows its rename cannot replace a file: MoveFileEx
// does), so the module builds for both systems. No heap: the record holds the text.
//
//   sett_init              every value back to its default, no text (tests; --no-settings)
//   sett_parse             the settings from bytes in memory (what sett_load does with a file)
//   sett_load              the file at path: 1 read, or absent (the defaults); 0 when it is
//                          ignored, with the reason (too large, not a file, unreadable)
//   sett_render            the text that sett_save would write, into a buffer
//   sett_save              write it atomically when it differs from what the file holds
//   sett_given             1 when the text read gave the key a good value
//   sett_problem_count     the bad lines of the text read
//   sett_problem           one of them as "line N: why"
//   sett_from_core         the values from the core's settings (a one-shot function counts
//                          as the one it falls back to)
//   sett_to_core           the values the text gave, into the core, as the menu's commands,
//                          and the pump story's limits
//   sett_command_checked   1 when a menu command's item names a current value (its check mark)
#pragma once

#include <cstdint>

enum SettKey {
    SETT_KIT,               // kit = on | off (the Windows program)
    SETT_COM,               // com = 1..9
    SETT_PORT_PATH,         // port-path = the device of that COM (the terminal program)
    SETT_BAUD,              // baud = 9600 | 4800 | 2400 | 1200
    SETT_DATA_BITS,         // data-bits = 7 | 8
    SETT_STOP_BITS,         // stop-bits = 1 | 2
    SETT_PARITY,            // parity = none | odd | even
    SETT_DEVICE,            // device = 0..9 (the pair device and device + 10)
    SETT_FUNCTION,          // function = current-volume | ... | status (no one-shot)
    SETT_SEQUENCE_NUMBERS,  // sequence-numbers = yes | no
    SETT_LOG_FOLDER,        // log-folder = where the last capture log went
    SETT_WINDOW_LEFT,       // window-left, window-top = the window's place on the screen
    SETT_WINDOW_TOP,
    SETT_WINDOW_MAXIMIZED,  // window-maximized = yes | no
    SETT_TEXT_SIZE,         // text-size = the height of a character cell at 100 % scaling
    SETT_PUMP_NOT_MOVING,   // pump-not-moving = seconds a flowing hose's volume may stand still
    SETT_PUMP_HELD,         // pump-held = seconds a pump may stay in H or A
    SETT_KEY_COUNT,
};

// The keys a front end remembers, as a mask of (1 << SettKey).
#define SETT_MASK(key) (1u << (key))
enum : uint32_t {
    SETT_SERIAL_KEYS = SETT_MASK(SETT_COM) | SETT_MASK(SETT_BAUD) | SETT_MASK(SETT_DATA_BITS) |
                       SETT_MASK(SETT_STOP_BITS) | SETT_MASK(SETT_PARITY) | SETT_MASK(SETT_DEVICE) |
                       SETT_MASK(SETT_FUNCTION) | SETT_MASK(SETT_SEQUENCE_NUMBERS) | SETT_MASK(SETT_LOG_FOLDER),
    SETT_WINDOW_KEYS = SETT_MASK(SETT_WINDOW_LEFT) | SETT_MASK(SETT_WINDOW_TOP) | SETT_MASK(SETT_WINDOW_MAXIMIZED) |
                       SETT_MASK(SETT_TEXT_SIZE),
};

enum {
    SETT_FILE_LIMIT = 65536,   // a larger file is not read, and never written over
    SETT_TEXT_SIZE_MAX = 260,  // a path value with its terminating 0 (Windows' MAX_PATH)
    SETT_MAX_PROBLEMS = 12,    // problems kept as text; sett_problem_count counts them all
    SETT_PROBLEM_SIZE = 160,
    SETT_REASON_SIZE = 160,
    SETT_TEXT_SIZE_LOWEST = 6,  // text-size's range
    SETT_TEXT_SIZE_HIGHEST = 96,
    SETT_PLACE_LIMIT = 32000,  // window-left and window-top from -32000 to 32000
    SETT_PUMP_MAX_S = 86400,   // pump-not-moving and pump-held from 1 s to a day
};

struct SettValues {
    int32_t kit;        // 1 on, 0 off
    int32_t comNumber;  // 1..9
    char portPath[SETT_TEXT_SIZE_MAX];
    int32_t baudRate;     // 9600, 4800, 2400, 1200
    int32_t dataBits;     // 7, 8
    int32_t stopBits;     // 1, 2
    int32_t parity;       // 0 none, 1 odd, 2 even
    int32_t device;       // 0..9
    int32_t function;     // a polling function's code (poll.h's FN_), never a one-shot
    int32_t useSequence;  // 0, 1
    char logFolder[SETT_TEXT_SIZE_MAX];
    int32_t windowLeft;
    int32_t windowTop;
    int32_t windowMaximized;  // 0, 1
    int32_t textSize;         // 0: not given (the front end's default)
    int32_t pumpNotMoving;    // seconds: the pump story's marks (trace/pump_story.h)
    int32_t pumpHeld;
};

// The values now: read from the text, changed by the front end before it saves.
extern SettValues settValues;

void sett_init(void);
// 1; 0 when the bytes are more than SETT_FILE_LIMIT (then nothing is read, the values stay
// the defaults and nothing will be written).
int sett_parse(const char *bytes, int32_t length);
int sett_load(const char *path, char *reason, int32_t size);
// keep: the mask of the keys the caller remembers (added when no line holds them); header:
// the first line of a file that held nothing, without its line end (NULL for none). The
// length written, or -1 when it does not fit in size.
int32_t sett_render(char *out, int32_t size, uint32_t keep, const char *header);
// 1 when the file holds the rendered text (written now, or already); 0 with the reason,
// the old file as it was.
int sett_save(const char *path, uint32_t keep, const char *header, char *reason, int32_t size);
int32_t sett_given(int32_t key);
int32_t sett_problem_count(void);
const char *sett_problem(int32_t index);
void sett_from_core(void);
void sett_to_core(void);
int32_t sett_command_checked(int32_t commandId);
