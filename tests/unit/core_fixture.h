// What every unit test of the core starts from: all core state as at program start,
// the recording platform emptied, and a few helpers to read the screen and drive the
// poll engine as the front end's timer and tick thread would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "link/link.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/shell.h"
#include "tests/support/request_frames.h"

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        shell_init();
    }
    void TearDown() override
    {
        fake_join_threads();
    }
};

// The front ends' start-up (gate, port table, blank screen) with the tick thread refused:
// these tests count the ticks by hand.
inline void start_up(void)
{
    fake_fail_thread_start(true);
    shell_start();
    fake_fail_thread_start(false);
}

// count cells of a row from a column, as text (a 0 cell stays a 0 byte).
inline std::string cells(int row, int column, int count)
{
    return std::string((const char *)&screen.cells[row][column], (size_t)count);
}

inline std::string row_text(int row)
{
    return cells(row, 0, SCREEN_COLUMNS);
}

// A row with its trailing blanks cut, for comparing view output as text.
inline std::string row_trimmed(int row)
{
    std::string text = row_text(row);
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

inline bool screen_blank(void)
{
    for (int row = 0; row < SCREEN_ROWS; row++)
        for (int column = 0; column < SCREEN_COLUMNS; column++)
            if (screen.cells[row][column] != ' ') return false;
    return true;
}

inline std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline void ticks(int count)
{
    for (int i = 0; i < count; i++) tick_step();
}

// A reply store laid out by position, as the device fills it.
struct ReplyStore {
    uint8_t bytes[POLL_REPLY_SIZE] = {};
    ReplyStore &put(int position, const std::string &text)
    {
        memcpy(&bytes[position], text.data(), text.size());
        return *this;
    }
    ReplyStore &put(int position, uint8_t byte)
    {
        bytes[position] = byte;
        return *this;
    }
};
