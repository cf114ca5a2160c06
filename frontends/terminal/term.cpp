// The terminal itself: curses on, and always back off again, after an error too.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <termios.h>
#include <unistd.h>

#include "frontends/terminal/text.h"
#include "frontends/terminal/ui.h"
#include "platform/posix/serial_posix.h"

#include <curses.h>
#include <term.h>

enum { ESCAPE_DELAY_MS = 25, RESTORE_SIZE = 128 };

// What a fatal signal needs to put the terminal back, prepared while nothing is wrong:
// a signal handler can only call write and tcsetattr (and ioctl, for the ports' marks).
static struct termios savedModes;
static int savedModesValid = 0;
static char restoreText[RESTORE_SIZE];
static size_t restoreLength = 0;

// Where term_padded's tputs puts the bytes: tputs hands them one at a time to a function
// that takes nothing else.
static struct {
    char *out;
    size_t size;
    size_t length;
    int overflow;
} padded;

static int padded_put(int byte)
{
    if (padded.length < padded.size)
        padded.out[padded.length++] = (char)byte;
    else
        padded.overflow = 1;
    return byte;
}

int term_padded(const char *text, char *out, size_t size, size_t *length)
{
    if (text == nullptr || text == (char *)-1 || *length > size) return 0;
    padded = {out, size, *length, 0};
    tputs(text, 1, padded_put);
    if (padded.overflow) return 0;
    *length = padded.length;
    return 1;
}

static void add_restore(const char *capability)
{
    term_padded(tigetstr(capability), restoreText, RESTORE_SIZE, &restoreLength);
}

static void on_fatal_signal(int number)
{
    serial_posix_let_go_now();
    if (restoreLength > 0 && write(STDOUT_FILENO, restoreText, restoreLength) < 0) {}
    if (savedModesValid) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    signal(number, SIG_DFL);
    raise(number);
}

static void catch_fatal_signals(void)
{
    const int fatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    for (int number : fatal) signal(number, on_fatal_signal);
}

// The xterm title sequence: xterm and the terminals that copy it, tmux and screen.
static int terminal_takes_titles(void)
{
    const char *name = termname();
    const char *families[] = {"xterm",   "rxvt",      "screen", "tmux",  "vte", "gnome",
                              "konsole", "alacritty", "foot",   "kitty", "st-", "putty"};
    if (name == nullptr) return 0;
    for (const char *family : families)
        if (strncmp(name, family, strlen(family)) == 0) return 1;
    return 0;
}

// SIGTSTP from outside (in raw mode Ctrl-Z is a plain key). Our own handler, set before
// curses starts, also keeps curses from setting its own, which would block the signal around
// every screen update: two system calls a refresh.
static volatile sig_atomic_t suspendAsked = 0;

static void on_suspend_signal(int)
{
    suspendAsked = 1;
}

// No SA_RESTART: the signal interrupts the loop's wait for a key, so the loop sees it at once.
void term_catch_signal(int number, void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

static void catch_suspend(void)
{
    term_catch_signal(SIGTSTP, on_suspend_signal);
}

int term_suspend_if_asked(void)
{
    if (suspendAsked == 0 || termUi.cursesOn == 0) return 0;
    suspendAsked = 0;
    endwin();
    fflush(stdout);
    signal(SIGTSTP, SIG_DFL);
    // The loop keeps SIGTSTP blocked outside its wait for a key: this one must get through.
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, &before);
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // Continued: curses takes the terminal again and the whole screen is drawn anew.
    catch_suspend();
    clearok(curscr, TRUE);
    return 1;
}

static void at_exit_restore(void)
{
    term_close();
}

const char *term_unusable(void)
{
    if (!isatty(STDIN_FILENO)) return "its input is not a terminal";
    if (!isatty(STDOUT_FILENO)) return "its output is not a terminal";
    const char *name = getenv("TERM");
    if (name == nullptr || name[0] == 0) return "TERM is not set";
    if (strcmp(name, "dumb") == 0) return "TERM=dumb cannot place the cursor";
    return nullptr;
}

int term_open(const char **why)
{
    *why = term_unusable();
    if (*why != nullptr) return 0;
    // Asked first without curses, which would otherwise end the program on an unknown name.
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
        *why = "TERM names a terminal this system does not know";
        return 0;
    }
    const char *address = tigetstr("cup");
    int addressable = address != nullptr && address != (char *)-1;
    del_curterm(cur_term);
    if (!addressable) {
        *why = "the terminal cannot place its cursor";
        return 0;
    }
    if (tcgetattr(STDIN_FILENO, &savedModes) == 0) savedModesValid = 1;
    catch_suspend();
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        *why = "TERM names a terminal this system does not know";
        return 0;
    }
    termUi.cursesOn = 1;
    atexit(at_exit_restore);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // No look for typed keys in the middle of a screen update (a poll() each time): the
    // loop reads keys itself, and an update is a few dozen bytes.
    typeahead(-1);
    // Home and End as the Linux console, PuTTY, screen and tmux send them, whatever TERM
    // says: the scroll keys must work on all of them.
    define_key("\033[1~", KEY_HOME);
    define_key("\033[4~", KEY_END);
    // The page keys and F1, F2 and F10 as xterm, PuTTY, screen and tmux send them, where
    // TERM names none of them for another key: a vt100 or vt102 description (the usual type
    // on a serial console) has no page keys and gives F10 the VT100 keypad's code.
    static const struct {
        const char *sequence;
        int key;
    } usualKeys[] = {
        {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE}, {"\033OP", KEY_F(1)},    {"\033OQ", KEY_F(2)},
        {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[21~", KEY_F(10)},
    };
    for (const auto &usual : usualKeys)
        if (key_defined(usual.sequence) == 0) define_key(usual.sequence, usual.key);
    set_escdelay(ESCAPE_DELAY_MS);
    curs_set(0);
    // Until the screen has once been given back (endwin) and taken again, ncurses sends
    // its output at every cursor movement of an update, a write each; after one such round,
    // as after a suspend, an update goes out in one write. Done now, while nothing shows.
    endwin();
    refresh();
    add_restore("sgr0");
    add_restore("cnorm");
    add_restore("rmcup");
    catch_fatal_signals();
    termUi.setTerminalTitle = terminal_takes_titles();
    // Keep the operator's own window title, to give it back at the end.
    if (termUi.setTerminalTitle) {
        fputs("\033[22;0t", stdout);
        fflush(stdout);
    }
    return 1;
}

void term_close(void)
{
    if (termUi.cursesOn == 0) return;
    termUi.cursesOn = 0;
    endwin();
    if (termUi.setTerminalTitle) {
        fputs("\033[23;0t", stdout);
        fflush(stdout);
    }
}

static int64_t now_ms(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The title is the whole status line, some 120 bytes: sent at once when a setting in it
// changed, but for the T and R flips of every exchange at most once a second. Called on
// every pass of the loop, it compares the texts only after the title has changed.
void term_send_title(void)
{
    if (termUi.setTerminalTitle == 0 || termUi.titlePending == 0) return;
    int64_t now = now_ms();
    if (now < termUi.titleDueMs) return;
    if (strcmp(termUi.title, termUi.titleOnTerminal) == 0) {
        termUi.titlePending = 0;
        return;
    }
    if (text_same_but_indicators(termUi.title, termUi.titleOnTerminal) && now - termUi.titleSentMs < TITLE_EVERY_MS) {
        termUi.titleDueMs = termUi.titleSentMs + TITLE_EVERY_MS;
        return;
    }
    termUi.titleSentMs = now;
    termUi.titlePending = 0;
    termUi.titleDueMs = 0;
    memcpy(termUi.titleOnTerminal, termUi.title, sizeof termUi.titleOnTerminal);
    fprintf(stdout, "\033]2;%s\007", termUi.title);
    fflush(stdout);
}
