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
// its range, a byte that is not text) is one problem, with its line number and why, and
// gives its key nothing: the key keeps its default unless another line gives it a good
// value. A key given again after the line that holds it is a problem too, and the first
// line's value stands (it is the line a save writes the value into). Writing renders the
// file anew from the text read: every line as it was, the value of each key's holding line
// replaced by the value now (its bytes unchanged while the value is), and the keys the
// caller remembers that no line holds added at the end, in the file's own line ends.
//
// A save never leaves a partial, empty or mixed file, whoever else saves the same file at
// the same moment: the text goes into a temporary file of its own in the same folder,
// named "<file>.<process id>.tmp", made exclusively and never through a link, flushed to
// the disk, then renamed over the file (Windows: MoveFileEx with replace), so the last
// whole save wins. A temporary of that name found at a save can only be left by a program
// that had this process id and ended in the middle of a save: it is ours, removed and made
// anew; one with another id is left alone (it may be another program's save under way).
// An existing file keeps its mode (a new one gets what the umask leaves); a file that is
// a symbolic link is written through: the link stays, the file it leads to is replaced.
// On Windows a file that another program is replacing or reading is held for a moment
// (no open, no MoveFileEx over it): the load and the save try again for about half a
// second before they tell.
// Only the C library's file calls (on Windows its rename cannot replace a file: MoveFileEx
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
//
// The keys' table, for what prints it (--list settings) and the tests that read it:
//   sett_key_name          a key's name in the file
//   sett_key_value         the nth value a key takes as the file writes it (every choice; a
//                          number's lowest and highest); 0 past the last, and for a text
//   sett_key_values        what a key takes, in a few words: "on|off", "1..9", "text"
//   sett_value_text        a key's value now as the file writes it; 0 when the file cannot hold it
//   sett_default_text      a key's default the same way; 0 when it has none (the program's own)
//   sett_value_good        1 when a key's value now is one it takes, or its default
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
    SETT_TEXT_SIZE,         // text-size = the height of a text row in points (1/72 inch)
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
    // The pump story's limits: read by both programs, never written.
    SETT_STORY_KEYS = SETT_MASK(SETT_PUMP_NOT_MOVING) | SETT_MASK(SETT_PUMP_HELD),
    // Which program reads each key: the terminal program the line's, its port's path and the
    // pump story's, the Windows program the line's, its window's, the pump story's and the
    // kit's switch.
    SETT_TERMINAL_READS = SETT_SERIAL_KEYS | SETT_MASK(SETT_PORT_PATH) | SETT_STORY_KEYS,
    SETT_WINDOWS_READS = SETT_SERIAL_KEYS | SETT_WINDOW_KEYS | SETT_STORY_KEYS | SETT_MASK(SETT_KIT),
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
const char *sett_key_name(int32_t key);
int32_t sett_key_value(int32_t key, int32_t n, char *out, int32_t size);
void sett_key_values(int32_t key, char *out, int32_t size);
int32_t sett_value_text(int32_t key, char *out, int32_t size);
int32_t sett_default_text(int32_t key, char *out, int32_t size);
int32_t sett_value_good(int32_t key);
