// The core's serial port table on the Win32 serial layer, under Wine, against ventra-sim
// on a pseudo-terminal: COM1 is the simulator, COM2 names a device that does not exist.
// The driver script passes the request frame and the simulator's reply to it in hex.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/platform.h"

// The operator's side: the message box is recorded, the rest does nothing here.
static std::vector<std::string> shownMessages;
void plat_message_box(const char *caption, const char *text)
{
    shownMessages.push_back(std::string(caption) + ": " + text);
}
void plat_screen_changed(int, PlatArea) {}
void plat_set_title(const char *) {}
void plat_open_about(void) {}
void plat_shutdown(void) {}

static std::vector<uint8_t> from_hex(const char *variable)
{
    std::vector<uint8_t> bytes;
    const char *text = getenv(variable);
    if (text == NULL) return bytes;
    std::string digits;
    for (const char *p = text; *p; p++)
        if (isxdigit((unsigned char)*p)) digits += *p;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back((uint8_t)strtoul(digits.substr(i, 2).c_str(), NULL, 16));
    return bytes;
}

enum { COM1 = 1001, COM2 = 1002 };

class SerialLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        link_init();
        shownMessages.clear();
        irqc_init();
        com_init_table();
    }
    void TearDown() override
    {
        com_close(COM1);
        irqc_close();
    }
    static HANDLE handle(int32_t portId)
    {
        return (HANDLE)portRecords[portId - COM_FIRST_PORT_ID].portHandle;
    }
};

TEST_F(SerialLayer, OpenAppliesTheLineSettingsAndTimeouts)
{
    struct Case {
        int32_t baud, dataBits, parity, stopBits;
        DWORD lineParity;
        BYTE lineStopBits;
    } cases[] = {
        {4800, 7, 2, 2, EVENPARITY, TWOSTOPBITS},
        {1200, 8, 1, 1, ODDPARITY, ONESTOPBIT},
        {9600, 8, 0, 1, NOPARITY, ONESTOPBIT},
    };
    for (const Case &c : cases) {
        // The second and third open reconfigure the port already open.
        ASSERT_EQ(com_open(COM1, c.baud, c.dataBits, c.parity, c.stopBits), 1) << c.baud;
        DCB dcb = {};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(GetCommState(handle(COM1), &dcb));
        EXPECT_EQ(dcb.BaudRate, (DWORD)c.baud);
        EXPECT_EQ(dcb.StopBits, c.lineStopBits);
        // A pseudo-terminal keeps neither the character size nor the parity that it is
        // given (it always reads back 8 bits), so those two cannot be seen from here.
        (void)c.lineParity;
        EXPECT_FALSE(dcb.fOutX);
        EXPECT_FALSE(dcb.fInX);
    }
    COMMTIMEOUTS timeouts = {};
    ASSERT_TRUE(GetCommTimeouts(handle(COM1), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 1000u);
    EXPECT_TRUE(shownMessages.empty());
    EXPECT_EQ(gate.held, 0);
}

TEST_F(SerialLayer, ARequestGoesOutAndItsReplyComesBackByteForByte)
{
    std::vector<uint8_t> frame = from_hex("VENTRA_FRAME");
    std::vector<uint8_t> expected = from_hex("VENTRA_REPLY");
    ASSERT_FALSE(frame.empty()) << "VENTRA_FRAME not given";
    ASSERT_FALSE(expected.empty()) << "VENTRA_REPLY not given";
    ASSERT_EQ(com_open(COM1, 9600, 8, 0, 1), 1);

    // As the poll engine does it: RTS up, the frame a byte at a time, RTS down.
    EXPECT_EQ(com_set_rts(COM1, 1), 1);
    for (uint8_t byte : frame) com_write(COM1, byte);
    EXPECT_EQ(com_set_rts(COM1, 0), 1);

    // A read never blocks: poll it, with a generous deadline, until the check byte after the EOT.
    std::vector<uint8_t> reply;
    int eotSeen = 0;
    for (int waits = 0; waits < 1000 && reply.size() < expected.size(); waits++) {
        uint8_t byte;
        if (com_read(COM1, &byte) == 0) {
            Sleep(10);
            continue;
        }
        reply.push_back(byte);
        if (eotSeen) break;
        if (byte == 0x04) eotSeen = 1;
    }
    EXPECT_EQ(reply, expected);
    uint8_t extra;
    EXPECT_EQ(com_read(COM1, &extra), 0) << "a byte after the reply";
    EXPECT_EQ(portRecords[0].rxByteCount, 0);
}

// The clean line before a request throws away what is waiting and says how much: every byte
// the device sent is counted, read in whole or in parts, and nothing of it is left to read.
TEST_F(SerialLayer, WaitingInputIsDiscardedAndCountedByteForByte)
{
    std::vector<uint8_t> frame = from_hex("VENTRA_FRAME");
    std::vector<uint8_t> expected = from_hex("VENTRA_REPLY");
    ASSERT_FALSE(frame.empty()) << "VENTRA_FRAME not given";
    ASSERT_EQ(com_open(COM1, 9600, 8, 0, 1), 1);
    for (size_t readFirst : {(size_t)0, (size_t)5}) {
        int64_t before = portRecords[0].rxDiscarded;
        for (uint8_t byte : frame) com_write(COM1, byte);
        com_flush(COM1);
        // The count must be all of the reply, however much of it was read before.
        uint8_t byte;
        size_t taken = 0;
        for (int waits = 0; waits < 100 && taken < readFirst; waits++) {
            if (com_read(COM1, &byte) == 1)
                taken++;
            else
                Sleep(10);
        }
        // Until the driver holds the rest of it (ClearCommError only looks).
        for (int waits = 0; waits < 1000; waits++) {
            DWORD errors = 0;
            COMSTAT status = {};
            if (ClearCommError(handle(COM1), &errors, &status) && status.cbInQue >= expected.size() - taken) break;
            Sleep(10);
        }
        EXPECT_EQ(com_discard_input(COM1), (int32_t)(expected.size() - taken)) << "after reading " << taken;
        EXPECT_EQ(portRecords[0].rxDiscarded - before, (int64_t)(expected.size() - taken));
        EXPECT_EQ(com_read(COM1, &byte), 0) << "a byte left after the discard";
    }
}

TEST_F(SerialLayer, AnAbsentPortIsReportedAndStaysClosed)
{
    EXPECT_EQ(com_open(COM2, 9600, 8, 0, 1), 0);
    ASSERT_EQ(shownMessages.size(), 1u);
    EXPECT_EQ(shownMessages[0], "Error: Unable to open the port");
    EXPECT_EQ(portStates[1].isOpen, 0);
    EXPECT_EQ(gate.held, 0);
    // Nothing reaches a port that is not open.
    com_write(COM2, 'x');
    uint8_t byte = 0x55;
    EXPECT_EQ(com_read(COM2, &byte), 0);
    EXPECT_EQ(byte, 0x55);
    EXPECT_EQ(com_set_rts(COM2, 1), 0);
}
