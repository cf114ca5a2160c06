// The Pumps page's text against a story fed reply by reply: each pump's line read by the
// heading's columns, the page held to an 80 x 24 terminal, and one pump's detail.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "field/pumps_page.h"
#include "trace/pump_story.h"

namespace {

const int32_t ADDRESS = 3;
const int32_t ROWS_AT_24 = 24 - 3;  // the status line and the page's frame

std::string field10(const char *value)
{
    char text[16];
    snprintf(text, sizeof text, "%10s", value);
    return text;
}

// Current Volume for a pump: its state, the hose in use showing it, that hose's volume.
void current_volume(double at, int32_t pump, char state, int32_t hose, const char *volume)
{
    char head[8];
    snprintf(head, sizeof head, ":03V%02d%c", (int)pump, state);
    std::string reply = head;
    for (int32_t h = 1; h <= 8; h++)
        reply += std::string(1, h == hose ? state : 'I') + field10(h == hose ? volume : "1.00") + " ";
    reply += "\x04"
             "c";
    pump_reply(at, ADDRESS, 'V', pump, (const uint8_t *)reply.data(), (int32_t)reply.size(), 0);
}

// A cell of a row by its column's heading: a right-aligned column ends where its heading
// ends and starts after the column before; the first two (left-aligned) start with theirs.
std::string cell(const std::string &heading, const std::string &row, const std::string &name)
{
    size_t at = heading.find(" " + name + " ");
    if (at == std::string::npos) at = heading.find(" " + name);
    EXPECT_NE(at, std::string::npos) << name;
    at++;
    size_t end = at + name.size();
    if (name == "Marks") return row.size() > at ? row.substr(at) : "";
    // A right-aligned cell may be wider than its heading: it starts after the column before.
    size_t before = heading.find_last_not_of(' ', at - 2);
    bool left = name == "P#" || name == "St";
    size_t from = left ? at : before + 1;
    size_t to = left ? heading.find(' ', end) : end;
    std::string text = row.substr(from, to - from);
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

class PumpsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        pump_limits(60, 300);
        pump_clear();
    }
};

TEST_F(PumpsPage, EachPumpsLineByItsColumns)
{
    // P# 02 (index 1) flows on hose 2 and its volume stops; P# 03 has been idle; the rest
    // were never asked.
    current_volume(0, 1, 'F', 2, "5.00");
    current_volume(10, 1, 'F', 2, "6.00");
    current_volume(75, 1, 'F', 2, "6.00");
    current_volume(0, 2, 'I', 0, "");
    current_volume(75, 2, 'I', 0, "");
    char lines[ROWS_AT_24][PPAGE_LINE_SIZE];
    int32_t count = ppage_lines(ADDRESS, 0, 1, 80, ROWS_AT_24, PPAGE_WIDTH, lines);
    ASSERT_EQ(count, 1 + PPAGE_PUMPS);
    for (int32_t i = 0; i < count; i++) EXPECT_LE(std::string(lines[i]).size(), (size_t)PPAGE_WIDTH) << lines[i];
    const std::string heading = lines[0];
    const std::string flowing = lines[2], idle = lines[3], never = lines[1];
    EXPECT_EQ(cell(heading, flowing, "P#"), "02");
    EXPECT_EQ(flowing[0], '>');  // the selected pump
    EXPECT_EQ(cell(heading, flowing, "St"), "F");
    EXPECT_EQ(cell(heading, flowing, "Since"), "1:20");
    EXPECT_EQ(cell(heading, flowing, "F%"), "100");
    EXPECT_EQ(cell(heading, flowing, "I%"), "0");
    EXPECT_EQ(cell(heading, flowing, "Sales"), "1");
    EXPECT_EQ(cell(heading, flowing, "H#"), "2");
    EXPECT_EQ(cell(heading, flowing, "Volume"), "6.00");
    EXPECT_EQ(cell(heading, flowing, "Took"), "1:20+");
    EXPECT_EQ(cell(heading, flowing, "Reply"), "5.0s");
    EXPECT_EQ(cell(heading, flowing, "Marks"), pump_mark_name(PUMP_MARK_NOT_MOVING));
    EXPECT_EQ(cell(heading, idle, "St"), "I");
    EXPECT_EQ(cell(heading, idle, "I%"), "100");
    EXPECT_EQ(cell(heading, idle, "Sales"), "0");
    EXPECT_EQ(cell(heading, idle, "Marks"), "");
    EXPECT_EQ(cell(heading, never, "P#"), "01");
    EXPECT_EQ(cell(heading, never, "St"), "");
    EXPECT_EQ(cell(heading, never, "Reply"), "");
}

TEST_F(PumpsPage, TheDetailFitsAndSaysWhatItLeftOut)
{
    // More of everything than 24 rows hold: spans and sales from Current Volume, values
    // from Stored Totals.
    for (int32_t i = 0; i < 2 * PUMP_SALES; i++) {
        current_volume(10.0 * i, 0, 'F', 1 + i % 8, "3.00");
        current_volume(10.0 * i + 5, 0, 'I', 0, "");
        std::string totals = ":03T0 ";
        for (int32_t h = 1; h <= 8; h++) totals += field10(std::to_string(1000 + i).c_str()) + " ";
        totals += "\x04"
                  "c";
        pump_reply(10.0 * i + 6, ADDRESS, 'T', 0, (const uint8_t *)totals.data(), (int32_t)totals.size(), 0);
    }
    char lines[ROWS_AT_24][PPAGE_LINE_SIZE];
    int32_t count = ppage_detail(ADDRESS, 0, 400, ROWS_AT_24, PPAGE_WIDTH, lines);
    EXPECT_EQ(count, ROWS_AT_24);
    std::vector<std::string> headings;
    for (int32_t i = 0; i < count; i++) {
        std::string line = lines[i];
        EXPECT_LE(line.size(), (size_t)PPAGE_WIDTH) << line;
        if (line.find(", newest first: ") != std::string::npos) headings.push_back(line);
    }
    ASSERT_EQ(headings.size(), 3u);
    const PumpRecord *r = pump_record(ADDRESS, 0);
    EXPECT_NE(headings[0].find(": " + std::to_string(r->spanCount) + " seen, "), std::string::npos) << headings[0];
    EXPECT_NE(headings[1].find(": " + std::to_string(r->saleCount) + " seen, "), std::string::npos) << headings[1];
    EXPECT_NE(headings[2].find(": " + std::to_string(r->valueCount) + " seen, "), std::string::npos) << headings[2];
}

TEST(PumpsPageBank, TheBankRuleOfThePollEngine)
{
    const struct {
        int32_t device, bank, address, first;
    } cases[] = {{3, 0, 3, 0}, {3, 1, 3, 8}, {3, 2, 13, 0}, {3, 3, 13, 8}};
    for (const auto &c : cases) {
        int32_t address = -1, first = -1;
        ppage_bank_of(c.device, c.bank, &address, &first);
        EXPECT_EQ(address, c.address) << c.bank;
        EXPECT_EQ(first, c.first) << c.bank;
    }
}

}  // namespace
