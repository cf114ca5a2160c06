// The settings file: what a line gives and what a bad line says, the text written back
// (every line not understood byte for byte), the atomic write, and the settings to and
// from the core. Built for both systems: under Wine the write replaces the old file with
// MoveFileEx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>
#ifdef _WIN32
#include <direct.h>
#include <process.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "field/settings.h"
#include "poll/poll.h"
#include "resources/resource.h"
#include "shell/shell.h"

namespace {

std::string rendered(uint32_t keys, const char *header = nullptr)
{
    static char out[SETT_FILE_LIMIT * 2];
    int32_t length = sett_render(out, sizeof out, keys, header);
    EXPECT_GE(length, 0);
    return std::string(out, length < 0 ? 0 : (size_t)length);
}

void parse(const std::string &text)
{
    ASSERT_EQ(sett_parse(text.data(), (int32_t)text.size()), 1);
}

std::string problems(void)
{
    std::string all;
    for (int32_t i = 0; i < sett_problem_count(); i++) all += std::string(sett_problem(i)) + "\n";
    return all;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string scratch(const char *name)
{
    return ::testing::TempDir() + "settings_test_" + name;
}

int own_id(void)
{
#ifdef _WIN32
    return _getpid();
#else
    return (int)getpid();
#endif
}

// A folder of the test's own, empty.
std::string scratch_folder(const char *name)
{
    std::string folder = scratch(name);
    DIR *d = opendir(folder.c_str());
    if (d != nullptr) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' || (e->d_name[1] != 0 && e->d_name[1] != '.'))
                remove((folder + "/" + e->d_name).c_str());
        closedir(d);
    }
#ifdef _WIN32
    _mkdir(folder.c_str());
#else
    mkdir(folder.c_str(), 0700);
#endif
    return folder;
}

// The names in a folder but "." and "..", sorted.
std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell_init();
        sett_init();
    }
};

// A table of bad lines: each is reported with its line number and why, its key keeps the
// default, and the text is written back as it was, byte for byte.
TEST_F(SettingsTest, BadLinesAreReportedAndKept)
{
    struct Case {
        std::string line;
        const char *problem;
    };
    const Case cases[] = {
        {"colour=red", "line 2: unknown key \"colour\""},
        {"baud=12345", "line 2: baud \"12345\" is not 9600, 4800, 2400 or 1200"},
        {"baud = 9600 8N1", "line 2: baud \"9600 8N1\" is not 9600, 4800, 2400 or 1200"},
        {"com=0", "line 2: com \"0\" is not a number from 1 to 9"},
        {"com=10", "line 2: com \"10\" is not a number from 1 to 9"},
        {"com=+3", "line 2: com \"+3\" is not a number from 1 to 9"},
        {"com=3.0", "line 2: com \"3.0\" is not a number from 1 to 9"},
        {"com=99999999999999999999", "line 2: com \"99999999999999999999\" is not a number from 1 to 9"},
        {"com=", "line 2: com has no value: it takes a number from 1 to 9"},
        {"device=-1", "line 2: device \"-1\" is not a number from 0 to 9"},
        {"data-bits=9", "line 2: data-bits \"9\" is not 7 or 8"},
        {"stop-bits=1.5", "line 2: stop-bits \"1.5\" is not 1 or 2"},
        {"parity=mark", "line 2: parity \"mark\" is not none, odd or even"},
        {"function=load-total", "line 2: function \"load-total\" is not current-volume, stored-totals, sale-info, "
                                "price, meter-totals, flow-rate-values or status"},
        {"sequence-numbers=maybe", "line 2: sequence-numbers \"maybe\" is not yes or no"},
        {"kit=1", "line 2: kit \"1\" is not on or off"},
        {"text-size=5", "line 2: text-size \"5\" is not a number from 6 to 96"},
        {"pump-held=0", "line 2: pump-held \"0\" is not a number of seconds from 1 to 86400"},
        {"window-left=40000", "line 2: window-left \"40000\" is not a number from -32000 to 32000"},
        {"just some words", "line 2: \"just some words\" is not key=value"},
        {"com=3\x01", "line 2: not text (a control byte, 0x01)"},
        {std::string("baud=2400\0", 10), "line 2: not text (a control byte, 0x00)"},
        {"com\r=3", "line 2: not text (a control byte, 0x0D)"},
        {"log-folder=" + std::string(300, 'x'), "line 2: log-folder is too long (300 characters, at most 259)"},
        {"a-very-long-key-that-nobody-knows=1", "line 2: unknown key \"a-very-long-key-that-nob...\""},
        {"\xC3\xA9t\xC3\xA9=1", "line 2: unknown key \"??t??\""},
        {"com=2\r\ncom=3", "line 3: com is given again (line 2 holds it)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = "; settings\r\n" + c.line + "\r\nthe end=1\r\n";
        shell_init();
        parse(text);
        const std::string all = problems();
        EXPECT_NE(all.find(std::string(c.problem) + "\n"), std::string::npos) << all;
        EXPECT_NE(all.find("unknown key \"the end\""), std::string::npos) << all;
        // Nothing given: every value is the default, com aside in the case that gives it once.
        EXPECT_EQ(settValues.baudRate, 9600);
        EXPECT_EQ(settValues.comNumber, c.line.rfind("com=2", 0) == 0 ? 2 : 1);
        EXPECT_EQ(settValues.device, 0);
        EXPECT_EQ(settValues.function, FN_CURRENT_VOLUME);
        EXPECT_EQ(settValues.logFolder[0], 0);
        EXPECT_EQ(settValues.textSize, 0);
        EXPECT_EQ(rendered(0), text);
        // Written back with every key remembered: the lines as they were, the keys added after.
        settValues.baudRate = 2400;
        const std::string out = rendered(SETT_SERIAL_KEYS);
        EXPECT_EQ(out.compare(0, text.size(), text), 0) << out;
        EXPECT_NE(out.find("baud=2400\r\n", text.size()), std::string::npos) << out;
    }
}

// A key given twice: the first line with a good value holds it (a save writes there), and
// every other line of the key is named and kept as it stands.
TEST_F(SettingsTest, AKeyGivenTwice)
{
    struct Case {
        const char *text;
        int32_t baud;
        const char *problems;
        const char *saved;  // the text after a save of baud 1200
    };
    const Case cases[] = {
        {"baud=4800\nbaud=2400\n", 4800, "line 2: baud is given again (line 1 holds it)\n", "baud=1200\nbaud=2400\n"},
        {"baud=12345\nbaud=2400\n", 2400, "line 1: baud \"12345\" is not 9600, 4800, 2400 or 1200\n",
         "baud=12345\nbaud=1200\n"},
        {"baud=4800\nbaud=12345\n", 4800, "line 2: baud is given again (line 1 holds it)\n", "baud=1200\nbaud=12345\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        parse(c.text);
        EXPECT_EQ(settValues.baudRate, c.baud);
        EXPECT_EQ(problems(), c.problems);
        settValues.baudRate = 1200;
        EXPECT_EQ(rendered(SETT_MASK(SETT_BAUD)), c.saved);
    }
}

TEST_F(SettingsTest, GoodLinesInAnyCaseWithBlanksCommentsAndSections)
{
    parse("\xEF\xBB\xBF; Ventra tester\n"
          "[Ventra tester]\n"
          "# the site's line\n"
          "  Baud = 2400  \n"
          "\tPARITY=Even\n"
          "data-bits=7\n"
          "stop-bits=2\n"
          "com=3\n"
          "port-path=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\n"
          "device=3\n"
          "function=stored-totals\n"
          "sequence-numbers=yes\n"
          "log-folder=C:\\Users\\Field Tech\\Logs\n"
          "window-left=-8\n"
          "window-top=0\n"
          "window-maximized=yes\n"
          "text-size=24\n"
          "pump-not-moving=5\n"
          "pump-held=90\n"
          "kit=off\n"
          "\n");
    EXPECT_EQ(problems(), "");
    const SettValues &v = settValues;
    EXPECT_EQ(v.baudRate, 2400);
    EXPECT_EQ(v.parity, 2);
    EXPECT_EQ(v.dataBits, 7);
    EXPECT_EQ(v.stopBits, 2);
    EXPECT_EQ(v.comNumber, 3);
    EXPECT_STREQ(v.portPath, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    EXPECT_EQ(v.device, 3);
    EXPECT_EQ(v.function, FN_STORED_TOTALS);
    EXPECT_EQ(v.useSequence, 1);
    EXPECT_STREQ(v.logFolder, "C:\\Users\\Field Tech\\Logs");
    EXPECT_EQ(v.windowLeft, -8);
    EXPECT_EQ(v.windowTop, 0);
    EXPECT_EQ(v.windowMaximized, 1);
    EXPECT_EQ(v.textSize, 24);
    EXPECT_EQ(v.pumpNotMoving, 5);
    EXPECT_EQ(v.pumpHeld, 90);
    EXPECT_EQ(v.kit, 0);
    for (int32_t key = 0; key < SETT_KEY_COUNT; key++) EXPECT_TRUE(sett_given(key)) << key;
}

// A changed value replaces only its own bytes; the line's blanks, its key's spelling, the
// comments and the line ends stay. An unchanged value keeps its bytes, "Even" included.
TEST_F(SettingsTest, WrittenBackInPlace)
{
    const std::string text = "; the site\r\n  Baud = 9600  \r\nPARITY=Even\r\ncolour=red\r\ncom=2";
    parse(text);
    EXPECT_EQ(rendered(SETT_SERIAL_KEYS & ~SETT_MASK(SETT_LOG_FOLDER)),
              text +
                  "\r\ndata-bits=8\r\nstop-bits=1\r\ndevice=0\r\nfunction=current-volume\r\nsequence-numbers=no\r\n");
    settValues.baudRate = 1200;
    settValues.comNumber = 7;
    EXPECT_EQ(rendered(SETT_MASK(SETT_BAUD) | SETT_MASK(SETT_COM)),
              "; the site\r\n  Baud = 1200  \r\nPARITY=Even\r\ncolour=red\r\ncom=7");
    settValues.parity = 1;
    EXPECT_EQ(rendered(0), "; the site\r\n  Baud = 1200  \r\nPARITY=odd\r\ncolour=red\r\ncom=7");
}

// A value the file cannot hold (a path with a line break, a place off the range) is not
// written: the line stays as it was, and no line is added for it.
TEST_F(SettingsTest, ValuesTheFileCannotHoldAreNotWritten)
{
    parse("log-folder=C:\\Logs\n");
    snprintf(settValues.logFolder, sizeof settValues.logFolder, "C:\\Logs\nkit=off");
    settValues.windowLeft = -32768;
    EXPECT_EQ(rendered(SETT_MASK(SETT_LOG_FOLDER) | SETT_MASK(SETT_WINDOW_LEFT)), "log-folder=C:\\Logs\n");
    snprintf(settValues.logFolder, sizeof settValues.logFolder, " D:\\Logs");
    EXPECT_EQ(rendered(0), "log-folder=C:\\Logs\n");
}

TEST_F(SettingsTest, ANewFileGetsItsHeaderAndTheSystemsLineEnds)
{
    settValues.comNumber = 4;
#ifdef _WIN32
    const char *end = "\r\n";
#else
    const char *end = "\n";
#endif
    EXPECT_EQ(rendered(SETT_MASK(SETT_COM), "# settings"), std::string("# settings") + end + "com=4" + end);
    parse("com=1\n");
    settValues.comNumber = 4;
    EXPECT_EQ(rendered(SETT_MASK(SETT_COM) | SETT_MASK(SETT_DEVICE), "# settings"), "com=4\ndevice=0\n");
}

TEST_F(SettingsTest, AFileTooLargeIsIgnoredAndNeverWritten)
{
    const std::string huge(SETT_FILE_LIMIT + 1, '\n');
    EXPECT_EQ(sett_parse(huge.data(), (int32_t)huge.size()), 0);
    EXPECT_EQ(settValues.comNumber, 1);
    char reason[SETT_REASON_SIZE];
    const std::string path = scratch("huge.ini");
    write_file(path, "com=3\n" + huge);
    EXPECT_EQ(sett_load(path.c_str(), reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "larger than 65536 bytes (65543)");
    EXPECT_EQ(settValues.comNumber, 1);
    EXPECT_EQ(sett_save(path.c_str(), SETT_SERIAL_KEYS, nullptr, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "the file was not read, so it is not written over");
    EXPECT_EQ(read_file(path), "com=3\n" + huge);
    remove(path.c_str());
}

TEST_F(SettingsTest, AFolderIsNoSettingsFile)
{
    char reason[SETT_REASON_SIZE];
    const std::string path = scratch("folder");
#ifdef _WIN32
    _mkdir(path.c_str());
#else
    mkdir(path.c_str(), 0700);
#endif
    EXPECT_EQ(sett_load(path.c_str(), reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason), "");
    EXPECT_EQ(sett_save(path.c_str(), SETT_SERIAL_KEYS, nullptr, reason, sizeof reason), 0);
    rmdir(path.c_str());
}

// Absent: the defaults. Saved: the file holds the text, no temporary file is left, and it
// reads back as written. Saved again unchanged: nothing is written (the file, removed
// meanwhile, does not come back).
TEST_F(SettingsTest, SavedAtomicallyAndOnlyWhenChanged)
{
    const std::string folder = scratch_folder("saved");
    const std::string path = folder + "/saved.ini";
    char reason[SETT_REASON_SIZE] = "";
    ASSERT_EQ(sett_load(path.c_str(), reason, sizeof reason), 1);
    EXPECT_EQ(settValues.comNumber, 1);
    settValues.comNumber = 5;
    ASSERT_EQ(sett_save(path.c_str(), SETT_MASK(SETT_COM), "; kept", reason, sizeof reason), 1) << reason;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"saved.ini"});
#ifdef _WIN32
    EXPECT_EQ(read_file(path), "; kept\r\ncom=5\r\n");
#else
    EXPECT_EQ(read_file(path), "; kept\ncom=5\n");
#endif
    // The old file replaced (on Windows: MoveFileEx over an existing file).
    write_file(path, "colour=red\ncom=2\n");
    ASSERT_EQ(sett_load(path.c_str(), reason, sizeof reason), 1);
    EXPECT_EQ(settValues.comNumber, 2);
    settValues.comNumber = 6;
    ASSERT_EQ(sett_save(path.c_str(), SETT_MASK(SETT_COM), "; kept", reason, sizeof reason), 1) << reason;
    EXPECT_EQ(read_file(path), "colour=red\ncom=6\n");
    sett_init();
    ASSERT_EQ(sett_load(path.c_str(), reason, sizeof reason), 1);
    EXPECT_EQ(settValues.comNumber, 6);
    EXPECT_EQ(problems(), "line 1: unknown key \"colour\"\n");
    remove(path.c_str());
    ASSERT_EQ(sett_save(path.c_str(), SETT_MASK(SETT_COM), "; kept", reason, sizeof reason), 1);
    EXPECT_FALSE(exists(path));
    // A longer value after a write: the holders were found again in the new text.
    settValues.comNumber = 9;
    ASSERT_EQ(sett_save(path.c_str(), SETT_MASK(SETT_COM), "; kept", reason, sizeof reason), 1);
    EXPECT_EQ(read_file(path), "colour=red\ncom=9\n");
    remove(path.c_str());
}

TEST_F(SettingsTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    const std::string missing = scratch("no-such-folder") + "/settings.ini";
    char reason[SETT_REASON_SIZE] = "";
    settValues.comNumber = 3;
    EXPECT_EQ(sett_save(missing.c_str(), SETT_MASK(SETT_COM), nullptr, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "No such file or directory");
    EXPECT_FALSE(exists(scratch("no-such-folder")));
}

// A temporary file left by a crash: one named with another program's id may be that
// program's save under way, and is left alone; one named with ours can only be a crashed
// run's that had our id, and is made anew, never followed where it is a link.
TEST_F(SettingsTest, AStaleTemporaryIsIgnoredOrRemovedWhenOurs)
{
    struct Case {
        const char *name;
        int ours;
        int link;  // the stale name is a link to a file of someone else's
    };
    const Case cases[] = {
        {"another program's", 0, 0},
        {"ours", 1, 0},
#ifndef _WIN32
        {"ours, a link", 1, 1},
#endif
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch_folder("stale");
        const std::string path = folder + "/settings.conf";
        const int id = c.ours ? own_id() : own_id() + 1;
        const std::string stale = path + "." + std::to_string(id) + ".tmp";
        const std::string victim = folder + "/victim";
        write_file(victim, "not the settings\n");
#ifndef _WIN32
        if (c.link) {
            ASSERT_EQ(symlink(victim.c_str(), stale.c_str()), 0);
        } else
#endif
            write_file(stale, "com=");
        char reason[SETT_REASON_SIZE] = "";
        sett_init();
        settValues.comNumber = 4;
        ASSERT_EQ(sett_save(path.c_str(), SETT_MASK(SETT_COM), nullptr, reason, sizeof reason), 1) << reason;
        EXPECT_EQ(read_file(path).find("com=4"), 0u);
        EXPECT_EQ(read_file(victim), "not the settings\n");
        std::vector<std::string> expected = {"settings.conf", "victim"};
        if (!c.ours) expected.push_back("settings.conf." + std::to_string(id) + ".tmp");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(folder), expected);
    }
}

#ifndef _WIN32
// The file keeps the mode its user gave it; a new one gets the one the umask leaves.
TEST_F(SettingsTest, ModeKept)
{
    struct Case {
        int existing;  // the file's mode before the save, or -1: no file
        mode_t mask;
        int expected;
    };
    const Case cases[] = {
        {0600, 022, 0600}, {0640, 022, 0640}, {0604, 077, 0604}, {0444, 022, 0444},
        {-1, 022, 0644},   {-1, 077, 0600},   {-1, 002, 0664},
    };
    const std::string folder = scratch_folder("mode");
    const std::string path = folder + "/settings.conf";
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.existing) + " umask " + std::to_string(c.mask));
        remove(path.c_str());
        char reason[SETT_REASON_SIZE] = "";
        if (c.existing >= 0) {
            write_file(path, "com=2\n");
            ASSERT_EQ(chmod(path.c_str(), (mode_t)c.existing), 0);
        }
        ASSERT_EQ(sett_load(path.c_str(), reason, sizeof reason), 1) << reason;
        settValues.comNumber = 7;
        mode_t before = umask(c.mask);
        int saved = sett_save(path.c_str(), SETT_MASK(SETT_COM), nullptr, reason, sizeof reason);
        umask(before);
        ASSERT_EQ(saved, 1) << reason;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ((int)(st.st_mode & 07777), c.expected);
        EXPECT_EQ(read_file(path), "com=7\n");
    }
}

// A settings file that is a symbolic link (into the user's dotfiles) is written through:
// the link stays as it was, its target gets the text.
TEST_F(SettingsTest, ALinkIsWrittenThrough)
{
    struct Case {
        const char *name;
        const char *link;    // settings.conf -> this (relative to the folder, or "@" for the folder)
        const char *second;  // a link on the way: "hop" -> this, or nullptr
        int targetThere;
    };
    const Case cases[] = {
        {"relative", "dotfiles/real.conf", nullptr, 1},
        {"absolute", "@/dotfiles/real.conf", nullptr, 1},
        {"a link to a link", "hop", "dotfiles/real.conf", 1},
        {"a link to a file not there yet", "dotfiles/real.conf", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch_folder("link");
        const std::string dotfiles = folder + "/dotfiles";
        remove((dotfiles + "/real.conf").c_str());
        mkdir(dotfiles.c_str(), 0700);
        const std::string path = folder + "/settings.conf";
        const std::string target = dotfiles + "/real.conf";
        std::string link = c.link;
        if (link[0] == '@') link = folder + link.substr(1);
        ASSERT_EQ(symlink(link.c_str(), path.c_str()), 0);
        if (c.second != nullptr) {
            ASSERT_EQ(symlink(c.second, (folder + "/hop").c_str()), 0);
        }
        if (c.targetThere) write_file(target, "; mine\ncom=2\n");
        char reason[SETT_REASON_SIZE] = "";
        ASSERT_EQ(sett_load(path.c_str(), reason, sizeof reason), 1) << reason;
        settValues.comNumber = 8;
        ASSERT_EQ(sett_save(path.c_str(), SETT_MASK(SETT_COM), nullptr, reason, sizeof reason), 1) << reason;
        EXPECT_EQ(read_file(target), c.targetThere ? "; mine\ncom=8\n" : "com=8\n");
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        char now[4096];
        ssize_t length = readlink(path.c_str(), now, sizeof now);
        EXPECT_EQ(std::string(now, length < 0 ? 0 : (size_t)length), link);
        EXPECT_EQ(names_in(dotfiles), std::vector<std::string>{"real.conf"});
        remove((folder + "/hop").c_str());
        remove(path.c_str());
    }
}

#endif

// Two programs save one file at once, as two testers on two lines do: every save succeeds,
// and whoever reads the file meanwhile finds one program's whole text, never an empty,
// partial or mixed one. Each program's text says whose it is and which save it was. On
// Windows the programs are this test's program started again (told so by a variable), and
// the reads hold the file as any reader does: both make MoveFileEx refuse for a moment, and
// a file being replaced cannot be opened for a moment.
#ifdef _WIN32
enum { SAVES = 300 };  // each save is flushed to the disk, slow under Wine
const char saverVariable[] = "SETTINGS_TEST_SAVER";
#else
enum { SAVES = 1500 };
#endif
const uint32_t twoKeys = SETT_MASK(SETT_COM) | SETT_MASK(SETT_DEVICE) | SETT_MASK(SETT_LOG_FOLDER);

std::string owner_folder(int32_t com)
{
    return "/logs/of/the/tester/on/com/" + std::string(200, (char)('a' + com));
}

// One of the two programs: 1 when every save succeeded.
int save_as_program(const std::string &path, int32_t program)
{
    int failed = 0;
    sett_init();
    for (int32_t i = 0; i < SAVES; i++) {
        settValues.comNumber = 3 + program;
        settValues.device = i % 10;
        snprintf(settValues.logFolder, sizeof settValues.logFolder, "%s", owner_folder(settValues.comNumber).c_str());
        char reason[SETT_REASON_SIZE];
        if (!sett_save(path.c_str(), twoKeys, "# two programs", reason, sizeof reason) && failed++ == 0)
            fprintf(stderr, "program %d, save %d: %s\n", (int)program, (int)i, reason);
    }
    if (failed > 0) fprintf(stderr, "program %d: %d of %d saves failed\n", (int)program, failed, (int)SAVES);
    return failed == 0;
}

TEST_F(SettingsTest, TwoProgramsSavingOneFile)
{
    const std::string path = scratch("two") + "/settings.conf";
#ifdef _WIN32
    if (const char *program = getenv(saverVariable))
        _exit(save_as_program(path, (int)strtol(program, nullptr, 10)) ? 0 : 1);
#endif
    const std::string folder = scratch_folder("two");
    intptr_t programs[2];
    for (int32_t p = 0; p < 2; p++) {
#ifdef _WIN32
        char self[MAX_PATH];
        ASSERT_GT(GetModuleFileNameA(NULL, self, sizeof self), 0u);
        const std::string variable = std::string(saverVariable) + "=" + std::to_string(p);
        _putenv(variable.c_str());
        // The C runtime joins the arguments into one command line as they are: the path quoted.
        const std::string quoted = "\"" + std::string(self) + "\"";
        const char *arguments[] = {quoted.c_str(), "--gtest_filter=SettingsTest.TwoProgramsSavingOneFile", nullptr};
        programs[p] = _spawnv(_P_NOWAIT, self, arguments);
        _putenv((std::string(saverVariable) + "=").c_str());
        ASSERT_NE(programs[p], -1);
#else
        programs[p] = fork();
        ASSERT_GE(programs[p], 0);
        if (programs[p] == 0) _exit(save_as_program(path, p) ? 0 : 1);
#endif
    }
    int64_t reads = 0, whole = 0, loadsFailed = 0;
    std::string bad, loadFailure;
    for (int running = 2; running > 0;) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream whole_text;
            whole_text << in.rdbuf();
            in.close();
            const std::string text = whole_text.str();
            reads++;
            parse(text);
            int ok = sett_problem_count() == 0 && sett_given(SETT_COM) && sett_given(SETT_DEVICE) &&
                     settValues.logFolder == owner_folder(settValues.comNumber) && text.back() == '\n';
            whole += ok;
            if (!ok && bad.empty()) bad = text;
        }
        // A program starting meanwhile reads it too.
        char reason[SETT_REASON_SIZE];
        if (!sett_load(path.c_str(), reason, sizeof reason) && loadsFailed++ == 0) loadFailure = reason;
        for (intptr_t &program : programs) {
            if (program <= 0) continue;
#ifdef _WIN32
            if (WaitForSingleObject((HANDLE)program, 0) != WAIT_OBJECT_0) continue;
            int status = 1;
            _cwait(&status, program, 0);
            EXPECT_EQ(status, 0) << "a save failed";
#else
            int status = 0;
            if (waitpid((pid_t)program, &status, WNOHANG) != program) continue;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
#endif
            program = 0;
            running--;
        }
    }
    EXPECT_EQ(whole, reads) << "not one program's whole text:\n" << bad;
    EXPECT_EQ(loadsFailed, 0) << loadFailure;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"settings.conf"});
}

TEST_F(SettingsTest, FromAndToTheCore)
{
    parse("com=3\nbaud=2400\nparity=even\ndata-bits=7\nstop-bits=2\ndevice=4\nfunction=meter-totals\n"
          "sequence-numbers=yes\n");
    sett_to_core();
    EXPECT_EQ(serialSettings.comNumber, 3);
    EXPECT_EQ(serialSettings.baudRate, 2400);
    EXPECT_EQ(serialSettings.parity, 2);
    EXPECT_EQ(serialSettings.dataBits, 7);
    EXPECT_EQ(serialSettings.stopBits, 2);
    EXPECT_EQ(pollContext.device, 4);
    EXPECT_EQ(pollContext.function, FN_METER_TOTALS);
    EXPECT_EQ(pollContext.useSequence, 1);
    // Only what the file gives: the rest of the core is left alone.
    shell_init();
    parse("device=2\n");
    sett_to_core();
    EXPECT_EQ(pollContext.device, 2);
    EXPECT_EQ(serialSettings.baudRate, 9600);
    EXPECT_EQ(pollContext.function, FN_CURRENT_VOLUME);

    // A one-shot function is remembered as the one it falls back to.
    shell_init();
    cmd_execute(IDM_SALE_INFO);
    cmd_execute(IDM_RESET_TOTALS);
    cmd_execute(IDM_COM8);
    cmd_execute(IDM_PARITY_ODD);
    sett_from_core();
    EXPECT_EQ(settValues.function, FN_SALE_INFO);
    EXPECT_EQ(settValues.comNumber, 8);
    EXPECT_EQ(settValues.parity, 1);
    cmd_execute(IDM_PRICE);
    cmd_execute(IDM_TYPE_TOKHEIM);
    sett_from_core();
    EXPECT_EQ(settValues.function, FN_PRICE);
}

TEST_F(SettingsTest, CheckMarksAtTheCurrentValues)
{
    cmd_execute(IDM_COM3);
    cmd_execute(IDM_BAUD_2400);
    cmd_execute(IDM_STOP_BITS_2);
    cmd_execute(IDM_DATA_BITS_7);
    cmd_execute(IDM_PARITY_EVEN);
    cmd_execute(IDM_DEVICE_5);
    cmd_execute(IDM_STORED_TOTALS);
    cmd_execute(IDM_SEQUENCE_YES);
    const int32_t checked[] = {IDM_COM3,        IDM_BAUD_2400, IDM_STOP_BITS_2,   IDM_DATA_BITS_7,
                               IDM_PARITY_EVEN, IDM_DEVICE_5,  IDM_STORED_TOTALS, IDM_SEQUENCE_YES};
    for (int32_t id = IDM_EXIT; id <= IDM_STATISTICS; id++) {
        bool expected = false;
        for (int32_t c : checked) expected = expected || c == id;
        EXPECT_EQ(sett_command_checked(id), expected ? 1 : 0) << id;
    }
    // A one-shot with an item of its own is checked while it runs; a dispenser type, which
    // has none, shows the function it falls back to.
    cmd_execute(IDM_LOAD_TOTAL);
    EXPECT_EQ(sett_command_checked(IDM_LOAD_TOTAL), 1);
    EXPECT_EQ(sett_command_checked(IDM_STORED_TOTALS), 0);
    cmd_execute(IDM_METER_TOTALS);
    cmd_execute(IDM_TYPE_WAYNE_CL);
    EXPECT_EQ(sett_command_checked(IDM_METER_TOTALS), 1);
}

}  // namespace
