// The reply views: for each, a reply laid out as the device sends it and the exact rows
// it produces on a blank screen.
#include "core_fixture.h"

namespace {

typedef void (*View)(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence);

const uint8_t noStatuses[16] = {};
uint8_t savedForPrice[16];

void price_view(int32_t pumpIndex, const uint8_t *reply, int32_t useSequence)
{
    disp_price(pumpIndex, reply, useSequence, savedForPrice);
}

std::string ten(int hose)
{
    return "00000123," + std::to_string(hose);
}

// Positions as the views read them, without a sequence character.
ReplyStore current_volume_store(char status)
{
    ReplyStore store;
    store.put(0, ":03V00").put(6, status);
    for (int h = 1; h <= 8; h++)
        store.put(7 + 12 * (h - 1), (uint8_t)('A' + h - 1)).put(8 + 12 * (h - 1), ten(h)).put(18 + 12 * (h - 1), ';');
    return store;
}

ReplyStore stored_totals_store(char status)
{
    ReplyStore store;
    store.put(0, ":03T").put(4, status).put(5, ' ');
    for (int h = 1; h <= 8; h++) store.put(6 + 11 * (h - 1), ten(h)).put(16 + 11 * (h - 1), ';');
    return store;
}

ReplyStore sale_info_store(char status)
{
    ReplyStore store;
    store.put(0, ":03").put(3, status).put(4, "  ");
    for (int k = 1; k <= 8; k++) {
        store.put(6 + 34 * (k - 1), "VL-" + std::string(6, '0') + std::to_string(k));
        store.put(17 + 34 * (k - 1), "CR-" + std::string(6, '0') + std::to_string(k));
        store.put(28 + 34 * (k - 1), "CA-" + std::string(6, '0') + std::to_string(k));
    }
    return store;
}

ReplyStore price_store(void)
{
    ReplyStore store;
    store.put(0, ":03P0");
    for (int h = 1; h <= 8; h++)
        store.put(5 + 9 * (h - 1), "1.2" + std::to_string(h)).put(9 + 9 * (h - 1), "3.4" + std::to_string(h));
    return store;
}

ReplyStore meter_totals_store(void)
{
    ReplyStore store;
    store.put(0, ":03M").put(4, std::string(12, '-'));
    for (int h = 1; h <= 8; h++) store.put(16 + 22 * (h - 1), ten(h)).put(26 + 22 * (h - 1), std::string(12, '-'));
    return store;
}

ReplyStore flow_rate_store(void)
{
    ReplyStore store;
    store.put(0, ":03F0");
    const char *digits[8] = {"12 4", "0123", "0005", "1234", "0000", "9999", "0010", "5000"};
    for (int h = 1; h <= 8; h++) store.put(5 + 5 * (h - 1), digits[h - 1]).put(9 + 5 * (h - 1), ',');
    return store;
}

ReplyStore status_store(void)
{
    ReplyStore store;
    store.put(0, ":03Y").put(4, "I1H2A3F49XX2I8");  // pump indexes 0 to 6
    return store;
}

// The same reply with a sequence character at position 1: every later position one on.
ReplyStore with_sequence(const ReplyStore &plain)
{
    ReplyStore shifted;
    shifted.bytes[0] = plain.bytes[0];
    shifted.bytes[1] = ' ';
    memcpy(&shifted.bytes[2], &plain.bytes[1], sizeof plain.bytes - 2);
    return shifted;
}

class ViewTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        disp_reset();
        memset(savedForPrice, 0, sizeof savedForPrice);
    }
    std::vector<std::string> rows(int first, int last)
    {
        std::vector<std::string> out;
        for (int row = first; row <= last; row++) out.push_back(row_trimmed(row));
        return out;
    }
};

TEST_F(ViewTest, CurrentVolumeRows)
{
    ReplyStore store = current_volume_store('F');
    disp_current_volume(0, store.bytes, 0);
    EXPECT_EQ(rows(0, 10), (std::vector<std::string>{"", " P# 01 S: F", " H#1 A00000123,1", " H#2 B00000123,2",
                                                     " H#3 C00000123,3", " H#4 D00000123,4", " H#5 E00000123,5",
                                                     " H#6 F00000123,6", " H#7 G00000123,7", " H#8 H00000123,8", ""}));
}

TEST_F(ViewTest, CurrentVolumePumpIndex6IsInTheLowerBand)
{
    ReplyStore store = current_volume_store('I');
    disp_current_volume(6, store.bytes, 0);
    EXPECT_EQ(cells(12, 35, 10), "P# 07 S: I");
    EXPECT_EQ(cells(13, 35, 15), "H#1 A00000123,1");
    EXPECT_EQ(cells(20, 35, 15), "H#8 H00000123,8");
    EXPECT_EQ(row_trimmed(21), "");
    EXPECT_EQ(row_trimmed(11), "");
}

TEST_F(ViewTest, CurrentVolumeZeroOneCharacterFieldKeepsTheColumns)
{
    ReplyStore store = current_volume_store('F');
    store.put(7, (uint8_t)0);
    disp_current_volume(0, store.bytes, 0);
    EXPECT_EQ(cells(2, 1, 15), std::string("H#1 \0"
                                           "00000123,1",
                                           15));
}

TEST_F(ViewTest, StoredTotalsByStatus)
{
    ReplyStore store = stored_totals_store('0');
    disp_stored_totals(0, store.bytes, 0);
    EXPECT_EQ(row_trimmed(1), " P# 01 S: I");
    EXPECT_EQ(row_trimmed(2), " H#1 00000123,1");
    EXPECT_EQ(row_trimmed(9), " H#8 00000123,8");

    for (char status : {'1', '7'}) {
        disp_reset();
        store = stored_totals_store(status);
        disp_stored_totals(0, store.bytes, 0);
        EXPECT_EQ(row_trimmed(1), std::string(" P# 01 S: ") + (status == '1' ? 'B' : '7'));
        EXPECT_EQ(row_trimmed(2), "");  // hose totals in the reply are not shown
    }
}

TEST_F(ViewTest, HeaderWithAZeroStatusEndsAfterTheBlank)
{
    ReplyStore store = stored_totals_store('0');
    store.put(4, (uint8_t)0);
    disp_goto(1, 0);
    disp_write("###########", 11);
    disp_stored_totals(0, store.bytes, 0);
    EXPECT_EQ(cells(1, 1, 10), "P# 01 S: #");
    EXPECT_EQ(screen.cursorColumn, 10);
}

TEST_F(ViewTest, SaleInfoReachesRow27)
{
    ReplyStore store = sale_info_store('0');
    disp_sale_info(5, store.bytes, 0);
    EXPECT_EQ(cells(1, 18, 10), "P# 06 S: I");
    EXPECT_EQ(cells(2, 18, 14), "VL1 VL-0000001");
    EXPECT_EQ(cells(9, 18, 14), "VL8 VL-0000008");
    EXPECT_EQ(cells(11, 18, 14), "CR1 CR-0000001");
    EXPECT_EQ(cells(18, 18, 14), "CR8 CR-0000008");
    EXPECT_EQ(cells(20, 18, 14), "CA1 CA-0000001");
    EXPECT_EQ(cells(27, 18, 14), "CA8 CA-0000008");
    EXPECT_EQ(row_trimmed(10), "");
    EXPECT_EQ(row_trimmed(19), "");
    EXPECT_EQ(row_trimmed(28), "");
}

TEST_F(ViewTest, SaleInfoStatusOneOrOtherShowsTheHeaderAlone)
{
    for (char status : {'1', 'x'}) {
        disp_reset();
        ReplyStore store = sale_info_store(status);
        disp_sale_info(2, store.bytes, 0);
        EXPECT_EQ(cells(1, 35, 10), std::string("P# 03 S: ") + (status == '1' ? 'B' : 'x'));
        EXPECT_EQ(row_trimmed(2), "");
    }
}

TEST_F(ViewTest, PriceShowsTheSavedStatusAndTwoFieldsPerHose)
{
    ReplyStore store;
    store.put(0, ":03P0ABCD").put(9, "EFGH");
    savedForPrice[0] = '2';
    disp_price(0, store.bytes, 0, savedForPrice);
    EXPECT_EQ(row_trimmed(1), " P# 01 S: 2");
    EXPECT_EQ(cells(2, 1, 15), "H#1 ABCD EFGH  ");

    disp_reset();
    store = price_store();
    savedForPrice[9] = 'B';
    disp_price(9, store.bytes, 0, savedForPrice);
    EXPECT_EQ(cells(1, 18, 10), "P# 10 S: B");
    EXPECT_EQ(cells(9, 18, 15), "H#8 1.28 3.48  ");
}

TEST_F(ViewTest, PriceWithASavedStatusOf0WritesNothing)
{
    ReplyStore store = price_store();
    disp_price(3, store.bytes, 0, noStatuses);
    EXPECT_TRUE(screen_blank());
    EXPECT_EQ(screen.cursorRow, 1);
    EXPECT_EQ(screen.cursorColumn, 52);
}

TEST_F(ViewTest, PriceLineEndsAtAZeroAmongItsEightBytes)
{
    ReplyStore store = price_store();
    store.put(7, (uint8_t)0);
    savedForPrice[0] = '1';
    disp_write(std::string(80, '#').c_str(), 80);
    disp_write(std::string(80, '#').c_str(), 80);
    disp_write(std::string(80, '#').c_str(), 80);
    disp_price(0, store.bytes, 0, savedForPrice);
    EXPECT_EQ(cells(2, 1, 15), "H#1 1.#########");
}

TEST_F(ViewTest, MeterTotalsRowsAndEmptyReply)
{
    ReplyStore store = meter_totals_store();
    disp_meter_totals(0, store.bytes, 0);
    EXPECT_EQ(cells(1, 1, 10), "P# 01   M ");
    EXPECT_EQ(cells(2, 1, 16), "H#1 00000123,1  ");
    EXPECT_EQ(cells(9, 1, 15), "H#8 00000123,8 ");

    disp_reset();
    store.put(0, (uint8_t)0);
    disp_meter_totals(0, store.bytes, 0);
    EXPECT_EQ(cells(1, 0, 12), " P# 01   M  ");
    EXPECT_EQ(rows(2, 29), std::vector<std::string>(28, ""));
}

TEST_F(ViewTest, FlowRateShowsTenthsWithOneDecimal)
{
    ReplyStore store = flow_rate_store();
    disp_flow_rate(0, store.bytes, 0);
    EXPECT_EQ(cells(1, 1, 10), "P# 01  FR ");
    EXPECT_EQ(rows(2, 9), (std::vector<std::string>{" H#1 104.4", " H#2 12.3", " H#3  0.5", " H#4 123.4", " H#5  0.0",
                                                    " H#6 999.9", " H#7  1.0", " H#8 500.0"}));
}

struct StatusCase {
    int pumpIndex;
    std::string text;
};

TEST_F(ViewTest, StatusStateWords)
{
    const StatusCase cases[] = {{0, "H#1 IDLE   "}, {1, "H#2 HANDLE "}, {2, "H#3 ARMED  "},
                                {3, "H#4 FLOWING"}, {4, "Unknown"},     {5, "H#2 X"}};
    for (const StatusCase &c : cases) {
        disp_reset();
        disp_write(std::string(80 * 8, '#').c_str(), 80 * 8);
        ReplyStore store = status_store();
        disp_status(c.pumpIndex, store.bytes, 0);
        int column = 1 + 17 * (c.pumpIndex % 4);
        int row = c.pumpIndex < 4 ? 1 : 12;
        EXPECT_EQ(cells(row, column, 10), "P# 0" + std::to_string(c.pumpIndex + 1) + "  ST ");
        EXPECT_EQ(cells(row + 1, column, (int)c.text.size() + 1), c.text + (row + 1 < 8 ? "#" : " "));
        EXPECT_EQ(cells(row + 2, column, 4), row + 2 < 8 ? "####" : "    ");
    }
}

struct EveryView {
    const char *name;
    View view;
    ReplyStore (*store)(void);
    int headerLength;
};

ReplyStore cv_store(void)
{
    return current_volume_store('F');
}
ReplyStore st_store(void)
{
    return stored_totals_store('0');
}
ReplyStore si_store(void)
{
    return sale_info_store('0');
}

const EveryView everyView[] = {
    {"current volume", disp_current_volume, cv_store, 10},
    {"stored totals", disp_stored_totals, st_store, 10},
    {"sale info", disp_sale_info, si_store, 10},
    {"price", price_view, price_store, 10},
    {"meter totals", disp_meter_totals, meter_totals_store, 10},
    {"flow rate", disp_flow_rate, flow_rate_store, 10},
    {"status", disp_status, status_store, 10},
};

TEST_F(ViewTest, WithSequenceNumbersEveryViewReadsOneLater)
{
    memset(savedForPrice, 'S', sizeof savedForPrice);
    for (const EveryView &v : everyView) {
        SCOPED_TRACE(v.name);
        disp_reset();
        ReplyStore plain = v.store();
        v.view(2, plain.bytes, 0);
        const std::string expected((const char *)screen.cells, sizeof screen.cells);
        EXPECT_FALSE(screen_blank());
        disp_reset();
        ReplyStore shifted = with_sequence(plain);
        v.view(2, shifted.bytes, 1);
        EXPECT_EQ(std::string((const char *)screen.cells, sizeof screen.cells), expected);
    }
}

TEST_F(ViewTest, AnEmptyReplyShowsTheHeaderAlone)
{
    memset(savedForPrice, 'S', sizeof savedForPrice);
    for (const EveryView &v : everyView) {
        SCOPED_TRACE(v.name);
        disp_reset();
        ReplyStore store = v.store();
        store.put(0, (uint8_t)0);
        v.view(1, store.bytes, 0);
        EXPECT_NE(row_trimmed(1), "");
        EXPECT_EQ(rows(2, 29), std::vector<std::string>(28, ""));
    }
}

// Decision: a header's state character is a space after a time-out, never a byte that an
// earlier reply (another pump's) left in the store.
struct TimedOutHeaderCase {
    const char *name;
    View view;
    ReplyStore (*store)(char status);
    const char *header;
};

TEST_F(ViewTest, AfterATimeOutTheHeaderShowsNoState)
{
    const TimedOutHeaderCase cases[] = {
        {"current volume", disp_current_volume, current_volume_store, "P# 02 S:"},
        {"stored totals", disp_stored_totals, stored_totals_store, "P# 02 S:"},
        {"sale info", disp_sale_info, sale_info_store, "P# 02 S:"},
    };
    for (const TimedOutHeaderCase &c : cases) {
        for (int sequence = 0; sequence < 2; sequence++) {
            SCOPED_TRACE(std::string(c.name) + (sequence ? ", sequenced" : ""));
            disp_reset();
            ReplyStore store = c.store('F');
            if (sequence) store = with_sequence(store);
            store.put(0, (uint8_t)0);
            c.view(1, store.bytes, sequence);
            EXPECT_EQ(row_text(1).substr(18, 10), std::string(c.header) + "  ");
        }
    }
}

// The bytes of a store the builders above lay out: up to its last one that is not 0.
int stored_length(const ReplyStore &store)
{
    int length = POLL_REPLY_SIZE;
    while (length > 0 && store.bytes[length - 1] == 0) length--;
    return length;
}

// An earlier reply whose every shown byte is 'X' (the statuses that let a view draw its
// lines kept): what it leaves on the screen and in the store is easy to see.
ReplyStore crossed_out(const ReplyStore &store, int keep)
{
    ReplyStore crossed = store;
    for (int i = 4; i < POLL_REPLY_SIZE; i++)
        if (i != keep && crossed.bytes[i] != 0 && crossed.bytes[i] != ' ') crossed.bytes[i] = 'X';
    return crossed;
}

struct ShortReplyCase {
    const char *name;
    View view;
    ReplyStore (*store)(void);
    int keep;           // the status position that lets the view draw its lines
    const char *trace;  // what the earlier reply leaves where it shows
};

// The store is not cleared between exchanges: after a reply that ends early it still holds
// the earlier reply, another pump's. Drawn over that earlier reply, a reply cut at every
// length shows nothing of it: not from the store past its end, not left on the screen.
TEST_F(ViewTest, AShortReplyShowsNothingOfAnEarlierOne)
{
    const ShortReplyCase cases[] = {
        {"current volume", disp_current_volume, cv_store, -1, "X"},
        {"stored totals", disp_stored_totals, st_store, 4, "X"},
        {"sale info", disp_sale_info, si_store, 3, "X"},
        {"price", price_view, price_store, -1, "X"},
        {"meter totals", disp_meter_totals, meter_totals_store, -1, "X"},
        {"flow rate", disp_flow_rate, flow_rate_store, -1, "4444"},  // 'X' read as digits
        {"status", disp_status, status_store, -1, "X"},
    };
    memset(savedForPrice, 'S', sizeof savedForPrice);
    for (const ShortReplyCase &c : cases) {
        const ReplyStore full = c.store();
        const ReplyStore earlier = crossed_out(full, c.keep);
        for (int sequence = 0; sequence < 2; sequence++) {
            const ReplyStore whole = sequence ? with_sequence(full) : full;
            const ReplyStore before = sequence ? with_sequence(earlier) : earlier;
            for (int end = 1; end <= stored_length(whole); end++) {
                SCOPED_TRACE(std::string(c.name) + (sequence ? ", sequenced" : "") + ", EOT at " + std::to_string(end));
                disp_reset();
                c.view(1, before.bytes, sequence);
                ASSERT_NE(std::string((const char *)screen.cells, sizeof screen.cells).find(c.trace),
                          std::string::npos);
                ReplyStore cut = before;
                memcpy(cut.bytes, whole.bytes, (size_t)end);
                cut.bytes[end] = 0x04;
                c.view(1, cut.bytes, sequence);
                for (int row = 0; row < SCREEN_ROWS; row++)
                    ASSERT_EQ(row_text(row).find(c.trace), std::string::npos) << "row " << row << ": " << row_text(row);
            }
        }
    }
}

// A reply that ends early shows what it brought and blanks for the rest of each field.
TEST_F(ViewTest, AFieldTheReplyBroughtInPartEndsInBlanks)
{
    ReplyStore store = current_volume_store('F');
    disp_current_volume(0, store.bytes, 0);
    store.put(8 + 12 + 4, (uint8_t)0x04);  // in hose 2's field, after "0000"
    disp_current_volume(0, store.bytes, 0);
    EXPECT_EQ(rows(1, 4), (std::vector<std::string>{" P# 01 S: F", " H#1 A00000123,1", " H#2 B0000", " H#3"}));
    EXPECT_EQ(cells(4, 1, 15), "H#3            ");
}

struct RefusalCase {
    const char *name;
    View view;
    ReplyStore (*store)(void);
    char letter;
    int lines;  // rows below the header that the view writes
    const char *header;
};

ReplyStore refusal_store(char letter)
{
    ReplyStore store;
    store.put(0, std::string(":03?") + letter + "\x04");
    return store;
}

// A refusal (":" address "?" letter EOT) is shown as one: the header without a state and
// "refused" where the lines were (the field kit), or the lines blank (the bare Windows
// program), whatever the cell and the store held before. The Price header keeps the saved
// status, which came from the status reply.
TEST_F(ViewTest, ARefusalIsShownAsOne)
{
    const RefusalCase cases[] = {
        {"current volume", disp_current_volume, cv_store, 'V', 8, "P# 02 S:  "},
        {"stored totals", disp_stored_totals, st_store, 'T', 8, "P# 02 S:  "},
        {"price", price_view, price_store, 'P', 8, "P# 02 S: S"},
        {"meter totals", disp_meter_totals, meter_totals_store, 'M', 8, "P# 02   M "},
        {"flow rate", disp_flow_rate, flow_rate_store, 'F', 8, "P# 02  FR "},
        {"status", disp_status, status_store, 'Y', 1, "P# 02  ST "},
    };
    memset(savedForPrice, 'S', sizeof savedForPrice);
    for (const RefusalCase &c : cases) {
        for (int kit = 0; kit < 2; kit++) {
            for (int sequence = 0; sequence < 2; sequence++) {
                SCOPED_TRACE(std::string(c.name) + (kit ? ", field kit" : ", bare") + (sequence ? ", sequenced" : ""));
                disp_reset();
                screen.refusalText = kit;
                ReplyStore earlier = c.store();
                c.view(1, earlier.bytes, 0);
                // The refusal lands in a store that still holds the earlier reply.
                ReplyStore refusal = sequence ? with_sequence(earlier) : earlier;
                ReplyStore bare = refusal_store(c.letter);
                if (sequence) bare = with_sequence(bare);
                memcpy(refusal.bytes, bare.bytes, 8);
                ASSERT_EQ(disp_refusal(refusal.bytes, sequence), 1);
                c.view(1, refusal.bytes, sequence);
                EXPECT_EQ(cells(1, 18, 10), c.header);
                for (int line = 1; line <= 8; line++)
                    EXPECT_EQ(cells(1 + line, 18, 17),
                              line == 1 && kit && c.lines > 0 ? "refused          " : std::string(17, ' '))
                        << "line " << line;
                EXPECT_EQ(screen.marks[2][18], 0);
            }
        }
    }
}

TEST_F(ViewTest, ASaleInfoRefusalBlanksTheWholeColumn)
{
    for (int kit = 0; kit < 2; kit++) {
        disp_reset();
        screen.refusalText = kit;
        ReplyStore store = sale_info_store('0');
        disp_sale_info(1, store.bytes, 0);
        store.put(0, ":03?S\x04");
        disp_sale_info(5, store.bytes, 0);
        EXPECT_EQ(cells(1, 18, 10), "P# 06 S:  ");
        for (int row = 2; row <= 27; row++)
            EXPECT_EQ(cells(row, 18, 14), row == 2 && kit ? "refused       " : std::string(14, ' ')) << row;
    }
}

// Only ":" address "?" letter EOT is a refusal: a longer reply, or "?" elsewhere, is not.
TEST_F(ViewTest, WhatIsARefusal)
{
    struct {
        std::string bytes;
        int sequence;
        int refusal;
    } cases[] = {
        {":03?V\x04", 0, 1}, {": 03?V\x04", 1, 1}, {":03?V\x04", 1, 0}, {": 03?V\x04", 0, 0}, {":03?VV\x04", 0, 0},
        {":03V?\x04", 0, 0}, {"#03?V\x04", 0, 0},  {":03?\x04", 0, 0},  {":03?V", 0, 0},
    };
    for (const auto &c : cases) {
        ReplyStore store;
        store.put(0, c.bytes);
        EXPECT_EQ(disp_refusal(store.bytes, c.sequence), c.refusal) << c.bytes << " sequence " << c.sequence;
    }
}

// After a time-out a cell keeps its last values, marked stale from its header down; any
// reply marks it fresh, and so does a clear. Only the marks that change ask for a repaint.
TEST_F(ViewTest, ATimedOutCellIsMarkedStaleUntilAReplyComes)
{
    memset(savedForPrice, 'S', sizeof savedForPrice);
    for (const EveryView &v : everyView) {
        SCOPED_TRACE(v.name);
        disp_reset();
        ReplyStore store = v.store();
        v.view(6, store.bytes, 0);
        const int top = v.view == disp_sale_info ? 1 : 12, left = 35;  // pump index 6: the third column
        const std::string drawn = row_text(top + 1);
        EXPECT_EQ(screen.marks[top][left], 0);
        size_t asked = fake_screen_requests().size();
        store.put(0, (uint8_t)0);
        v.view(6, store.bytes, 0);
        EXPECT_EQ(row_text(top + 1), drawn) << "the last values stay";
        for (int column = left; column < left + 17; column++) {
            EXPECT_EQ(screen.marks[top][column], 1);
            EXPECT_EQ(screen.marks[top + 1][column], 1);
        }
        EXPECT_EQ(screen.marks[top][left - 1], 0);
        EXPECT_EQ(screen.marks[top][left + 17], 0);
        EXPECT_EQ(screen.marks[top - 1][left], 0);
        EXPECT_GT(fake_screen_requests().size(), asked);
        asked = fake_screen_requests().size();
        v.view(6, store.bytes, 0);  // timed out again: nothing more to repaint
        EXPECT_EQ(fake_screen_requests().size(), asked);
        store = v.store();
        v.view(6, store.bytes, 0);
        EXPECT_EQ(screen.marks[top][left], 0);
        EXPECT_EQ(screen.marks[top + 1][left + 16], 0);
        store.put(0, (uint8_t)0);
        v.view(6, store.bytes, 0);
        disp_clear();
        EXPECT_EQ(screen.marks[top][left], 0);
    }
}

// A cell is fresh only where the reply it was given wrote it. Each view against each kind of
// reply, drawn over a cell that a good reply made fresh and over one a time-out left stale:
// the marks of its header row and of the rows below it, and whether those rows keep the
// values they showed. A busy or other status-only reply writes the header alone, so the
// lines below it are another reply's: stale, never fresh under a fresh header. A reply
// whose check byte was wrong marks what it wrote check-bad.
enum ReplyKind { FULL, BUSY, REFUSED, SHORT, TIMED_OUT };

struct MarkView {
    const char *name;
    View view;
    ReplyStore (*full)(void);
    ReplyStore (*busy)(void);  // a status-only reply; nullptr: the view has none
    char letter;
    int lines;  // rows below the header that belong to the cell
};

ReplyStore st_busy(void)
{
    return stored_totals_store('1');
}
ReplyStore st_other_status(void)
{
    return stored_totals_store('7');
}
ReplyStore si_busy(void)
{
    return sale_info_store('1');
}

// Cut short by the device: its EOT after the first bytes of the body.
ReplyStore cut_short(ReplyStore (*full)(void))
{
    ReplyStore store = full();
    store.put(7, (uint8_t)0x04);
    return store;
}

TEST_F(ViewTest, EachCellIsFreshOnlyWhereItsOwnReplyWroteIt)
{
    const MarkView views[] = {
        {"current volume", disp_current_volume, cv_store, nullptr, 'V', 8},
        {"stored totals", disp_stored_totals, st_store, st_busy, 'T', 8},
        {"stored totals, another status", disp_stored_totals, st_store, st_other_status, 'T', 8},
        {"sale info", disp_sale_info, si_store, si_busy, 'S', 26},
        {"price", price_view, price_store, nullptr, 'P', 8},
        {"meter totals", disp_meter_totals, meter_totals_store, nullptr, 'M', 8},
        {"flow rate", disp_flow_rate, flow_rate_store, nullptr, 'F', 8},
        {"status", disp_status, status_store, nullptr, 'Y', 1},
    };
    const struct {
        ReplyKind kind;
        int checkBad;
        int header;  // the header row's mark
        int lines;   // the rows below it
        bool linesKept;
    } kinds[] = {
        {FULL, 0, DISP_FRESH, DISP_FRESH, false},          {FULL, 1, DISP_CHECK_BAD, DISP_CHECK_BAD, false},
        {BUSY, 0, DISP_FRESH, DISP_STALE, true},           {BUSY, 1, DISP_CHECK_BAD, DISP_STALE, true},
        {REFUSED, 0, DISP_FRESH, DISP_FRESH, false},       {SHORT, 0, DISP_FRESH, DISP_FRESH, false},
        {SHORT, 1, DISP_CHECK_BAD, DISP_CHECK_BAD, false}, {TIMED_OUT, 0, DISP_STALE, DISP_STALE, true},
    };
    const char *kindNames[] = {"full", "busy", "refused", "short", "timed out"};
    memset(savedForPrice, 'S', sizeof savedForPrice);
    const int top = 1, left = 18;  // pump index 1 in every view
    for (const MarkView &v : views) {
        for (const auto &k : kinds) {
            if (k.kind == BUSY && v.busy == nullptr) continue;
            for (int fromStale = 0; fromStale < 2; fromStale++) {
                SCOPED_TRACE(std::string(v.name) + ", " + kindNames[k.kind] + (k.checkBad ? ", check byte bad" : "") +
                             (fromStale ? ", over a stale cell" : ", over a fresh cell"));
                disp_reset();
                ReplyStore earlier = v.full();
                v.view(1, earlier.bytes, 0);
                if (fromStale) {
                    ReplyStore none;
                    v.view(1, none.bytes, 0);
                }
                std::vector<std::string> before = rows(top + 1, top + v.lines);
                ReplyStore store;
                switch (k.kind) {
                case FULL: store = v.full(); break;
                case BUSY: store = v.busy(); break;
                case REFUSED: store = refusal_store(v.letter); break;
                case SHORT: store = cut_short(v.full); break;
                case TIMED_OUT: break;
                }
                screen.replyCheckBad = k.checkBad;
                v.view(1, store.bytes, 0);
                screen.replyCheckBad = 0;
                for (int column = left; column < left + 17; column++) {
                    ASSERT_EQ(screen.marks[top][column], k.header) << "header, column " << column;
                    for (int row = top + 1; row <= top + v.lines; row++)
                        ASSERT_EQ(screen.marks[row][column], k.lines) << "row " << row << ", column " << column;
                }
                // Nothing beside or below the cell is marked.
                EXPECT_EQ(screen.marks[top][left - 1], DISP_FRESH);
                EXPECT_EQ(screen.marks[top][left + 17], DISP_FRESH);
                EXPECT_EQ(screen.marks[top + v.lines + 1][left], DISP_FRESH);
                if (k.linesKept) {
                    EXPECT_EQ(rows(top + 1, top + v.lines), before) << "the values stay";
                }
            }
        }
    }
}

// Price writes nothing for a pump whose status reply brought no status: what its cell
// shows, header and lines, is not this reply's.
TEST_F(ViewTest, APriceWithoutItsStatusLeavesTheCellStale)
{
    memset(savedForPrice, 'S', sizeof savedForPrice);
    ReplyStore store = price_store();
    price_view(1, store.bytes, 0);
    const std::vector<std::string> drawn = rows(1, 9);
    savedForPrice[1] = 0;
    price_view(1, store.bytes, 0);
    EXPECT_EQ(rows(1, 9), drawn);
    for (int row = 1; row <= 9; row++) EXPECT_EQ(screen.marks[row][18], DISP_STALE) << row;
    savedForPrice[1] = 'S';
    price_view(1, store.bytes, 0);
    for (int row = 1; row <= 9; row++) EXPECT_EQ(screen.marks[row][18], DISP_FRESH) << row;
}

// Every cell stale (the line went down, no port polls): only a good reply of a cell's own
// pump makes that cell fresh; time-outs, a bad check byte and a busy reply's lines do not.
TEST_F(ViewTest, AfterEveryCellWentStaleOnlyEachPumpsGoodReplyFreshensItsCell)
{
    for (int index = 0; index < 8; index++) {
        ReplyStore store = st_store();
        disp_stored_totals(index, store.bytes, 0);
    }
    disp_stale_all();
    ReplyStore none;
    for (int index = 0; index < 8; index++) disp_stored_totals(index, none.bytes, 0);  // a device that never answers
    for (int row = 0; row < SCREEN_ROWS; row++)
        for (int column = 0; column < SCREEN_COLUMNS; column++)
            ASSERT_EQ(screen.marks[row][column], DISP_STALE) << row << "," << column;
    ReplyStore good = st_store(), busy = st_busy();
    disp_stored_totals(0, good.bytes, 0);
    disp_stored_totals(1, busy.bytes, 0);
    screen.replyCheckBad = 1;
    disp_stored_totals(2, good.bytes, 0);
    screen.replyCheckBad = 0;
    EXPECT_EQ(screen.marks[1][1], DISP_FRESH);
    EXPECT_EQ(screen.marks[9][1], DISP_FRESH);
    EXPECT_EQ(screen.marks[1][18], DISP_FRESH);
    EXPECT_EQ(screen.marks[2][18], DISP_STALE);
    EXPECT_EQ(screen.marks[1][35], DISP_CHECK_BAD);
    EXPECT_EQ(screen.marks[9][35], DISP_CHECK_BAD);
    EXPECT_EQ(screen.marks[12][1], DISP_STALE);
}

TEST_F(ViewTest, APendingClearTakesTheWholeCall)
{
    memset(savedForPrice, 'S', sizeof savedForPrice);
    for (const EveryView &v : everyView) {
        SCOPED_TRACE(v.name);
        disp_write("old text", 8);
        screen.clearPending = 1;
        ReplyStore store = v.store();
        v.view(3, store.bytes, 0);
        EXPECT_TRUE(screen_blank());
        EXPECT_EQ(screen.cursorRow, 0);
        EXPECT_EQ(screen.cursorColumn, 0);
        EXPECT_EQ(screen.clearPending, 0);
    }
}

// Reply bytes are untrusted: escapes and line feeds inside fields act on the writer,
// but every store stays inside the grid.
TEST_F(ViewTest, HostileReplyBytesStayInsideTheGrid)
{
    memset(savedForPrice, '\x1b', sizeof savedForPrice);
    for (int fill : {0x1b, 0x0a, 0xff, 0x39}) {
        ReplyStore store;
        memset(store.bytes, fill, sizeof store.bytes);
        for (int i = 0; i < POLL_REPLY_SIZE; i += 7) store.bytes[i] = (uint8_t) "\x1b[99;99H\n"[i % 9];
        for (const EveryView &v : everyView)
            for (int index : {0, 7, 15, 31, 32, -1, 1000}) {
                v.view(index, store.bytes, index & 1);
                ASSERT_GE(screen.cursorRow, 0);
                ASSERT_LT(screen.cursorRow, SCREEN_ROWS);
                ASSERT_GE(screen.cursorColumn, 0);
                ASSERT_LT(screen.cursorColumn, SCREEN_COLUMNS);
            }
    }
}

TEST_F(ViewTest, CellPlacementForIndexes0To31AndNoneBeyond)
{
    for (int index = 0; index < 32; index++) {
        disp_cell(index);
        int cell = index % 8;
        EXPECT_EQ(viewPlacement.cellRow, cell < 4 ? 1 : 12);
        EXPECT_EQ(viewPlacement.cellColumn, 1 + 17 * (cell % 4));
        EXPECT_EQ(screen.cursorRow, viewPlacement.cellRow);
        EXPECT_EQ(screen.cursorColumn, viewPlacement.cellColumn);
    }
    disp_goto(5, 5);
    for (int index : {-1, 32, 1000}) {
        disp_cell(index);
        EXPECT_EQ(viewPlacement.cellRow, 12);
        EXPECT_EQ(viewPlacement.cellColumn, 52);
        EXPECT_EQ(screen.cursorRow, 5);
    }
}

TEST_F(ViewTest, FieldStopsAtZeroOrAfterTen)
{
    const uint8_t field[12] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'X', 0};
    disp_field(field);
    EXPECT_EQ(row_trimmed(0), "1234567890");
    const uint8_t shortField[4] = {'a', 'b', 0, 'c'};
    disp_field(shortField);
    EXPECT_EQ(row_trimmed(0), "1234567890ab");
    const uint8_t empty[2] = {0, 'z'};
    disp_field(empty);
    EXPECT_EQ(cells(0, 12, 2), std::string("\0 ", 2));
    EXPECT_EQ(screen.cursorColumn, 13);
}

}  // namespace
