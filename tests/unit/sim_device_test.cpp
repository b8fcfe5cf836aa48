// The simulated device's own behaviour that the end-to-end tests rely on.
#include <gtest/gtest.h>

#include "sim/device.h"
#include "sim/settings.h"
#include "sim/transcript.h"

namespace {

// Runs a simulated USB device in virtual time through calls shaped like the FTDI driver's, and
// checks status codes, bytes and the clock. The helper turns settings text into a device, and an
// empty text leaves the defaults. Most tests then open it, write bytes or inject them, and read; a
// read moves the clock on to the arrival of its bytes or to its time-out, so expected times can be
// exact. Each test has its own device, whose clock starts at zero.
sim::Device device(const std::string& settings = "") { return sim::Device(sim::parse_settings(settings)); }

// Leaves the channel in synchronous FIFO mode with a read time-out of 100 ms, which the expected
// times below build on. The checks here are non-fatal, so a failed open still returns the null
// handle.
FT_HANDLE open(sim::Device& d) {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(d.open_ex(const_cast<char*>("Quendrolvast MCU A"), FT_OPEN_BY_DESCRIPTION, &h), FT_OK);
    EXPECT_EQ(d.set_bit_mode(h, 0xFF, FT_BITMODE_SYNC_FIFO), FT_OK);
    EXPECT_EQ(d.set_timeouts(h, 100, 0), FT_OK);
    return h;
}

TEST(SimDevice, ReadWaitsForBytesOrItsTimeOut) {
    sim::Device d = device();
    FT_HANDLE h = open(d);
    // The first argument is the arrival time in microseconds of virtual time. The first read ends
    // at 30000; the second starts there, finds one byte and gives up 100000 later, at 130000.
    d.inject_rx(30000, {1, 2, 3});
    uint8_t buf[8];
    DWORD got = 0;
    EXPECT_EQ(d.read(h, buf, 2, &got), FT_OK);  // both bytes come at 30 ms
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(d.now_us(), 30000u);
    EXPECT_EQ(d.read(h, buf, 4, &got), FT_OK);  // one byte left, then the 100 ms time-out
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(d.now_us(), 130000u);
}

// The third byte is due at 50000, so the purge at time 0 finds two bytes to drop, and the count
// after the sleep is 1 rather than 3.
TEST(SimDevice, QueueStatusCountsOnlyArrivedBytesAndPurgeDropsThem) {
    sim::Device d = device();
    FT_HANDLE h = open(d);
    d.inject_rx(0, {1, 2});
    d.inject_rx(50000, {3});
    DWORD n = 0;
    EXPECT_EQ(d.get_queue_status(h, &n), FT_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(d.purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    d.sleep(60000);
    EXPECT_EQ(d.get_queue_status(h, &n), FT_OK);
    EXPECT_EQ(n, 1u);  // the byte still on its way survives the purge
}

// A null handle, and one that was valid until its close, get the same answer; a second close is
// refused too.
TEST(SimDevice, UnopenedOrClosedHandleIsInvalid) {
    sim::Device d = device();
    DWORD n = 0;
    EXPECT_EQ(d.purge(nullptr, 3), FT_INVALID_HANDLE);
    FT_HANDLE h = open(d);
    EXPECT_EQ(d.close(h), FT_OK);
    EXPECT_EQ(d.get_queue_status(h, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(d.close(h), FT_INVALID_HANDLE);
}

TEST(SimDevice, FaultHitsExactlyTheKthCallAndDoesNothingElse) {
    // The numbers are the occurrence and the status to return: the second call gives 18 and leaves
    // the latency at 5, and the third works again.
    sim::Device d = device("fail FT_SetLatencyTimer 2 18\n");
    FT_HANDLE h = open(d);
    EXPECT_EQ(d.set_latency_timer(h, 5), FT_OK);
    EXPECT_EQ(d.set_latency_timer(h, 9), 18u);
    EXPECT_EQ(d.channel().latency_ms, 5);
    EXPECT_EQ(d.set_latency_timer(h, 7), FT_OK);
}

TEST(SimDevice, McuAnswersProbesCommandsAndFrames) {
    sim::Device d = device("probe_from 2\nspi_turnaround_us 400\n");
    FT_HANDLE h = open(d);
    DWORD put = 0, got = 0;
    uint8_t buf[80];
    uint8_t probe[1] = {0x80};
    d.write(h, probe, 1, &put);
    EXPECT_EQ(d.read(h, buf, 66, &got), FT_OK);
    EXPECT_EQ(got, 0u);  // the first probe stays unanswered
    d.write(h, probe, 1, &put);
    EXPECT_EQ(d.read(h, buf, 66, &got), FT_OK);
    EXPECT_EQ(got, 66u);
    EXPECT_EQ(buf[0], 0x80);

    uint64_t before = d.now_us();
    // After the two lead bytes comes the length, high byte first: 0x0005 announces the five SPI
    // bytes that follow, nine bytes in all. The reply has one byte for each SPI byte, and its
    // first, clocked in during the opcode, carries no data.
    uint8_t frame[9] = {0x59, 0xA6, 0x00, 0x05, 0x9F, 0, 0, 0, 0};
    d.write(h, frame, 9, &put);
    EXPECT_EQ(d.read(h, buf, 5, &got), FT_OK);
    ASSERT_EQ(got, 5u);
    EXPECT_EQ(std::vector<uint8_t>(buf + 1, buf + 4), (std::vector<uint8_t>{0xEF, 0x40, 0x18}));
    EXPECT_EQ(d.now_us() - before, 400u);
}

// The channel is opened by hand because the helper would switch the mode. The write still reports
// FT_OK, so the transcript is what shows that the MCU saw nothing.
TEST(SimDevice, WritesOutsideSyncFifoModeReachNoOne) {
    sim::Device d = device();
    FT_HANDLE h = nullptr;
    d.open_ex(const_cast<char*>("Quendrolvast MCU A"), FT_OPEN_BY_DESCRIPTION, &h);
    uint8_t cmd[3] = {0x7F, 0xAA, 0xC3};
    DWORD put = 0;
    EXPECT_EQ(d.write(h, cmd, 3, &put), FT_OK);
    for (const sim::Call& c : d.transcript().calls()) EXPECT_NE(c.op, "MCU");
}

TEST(SimTranscript, TextRoundTrips) {
    sim::Device d = device("description Quendrolvast MCU A\n");
    FT_HANDLE h = open(d);
    uint8_t cmd[3] = {0x55, 0xAA, 0xC3};
    DWORD put = 0;
    d.write(h, cmd, 3, &put);
    d.sleep(1234);
    sim::Transcript back = sim::Transcript::parse(d.transcript().to_text());
    EXPECT_EQ(back.calls(), d.transcript().calls());
    // The "2" is the numeric value of FT_OPEN_BY_DESCRIPTION. The description contains spaces and
    // must come back as one argument.
    EXPECT_EQ(back.calls()[0].args, (std::vector<std::string>{"Quendrolvast MCU A", "2"}));
}

TEST(SimDevice, UnpluggedDeviceFailsEveryCallButTheClose) {
    sim::Device d = device("unplug_after_writes 2\n");
    FT_HANDLE h = open(d);
    uint8_t probe[1] = {0x80}, buf[66];
    DWORD put = 0, got = 0, n = 0;
    EXPECT_EQ(d.write(h, probe, 1, &put), FT_OK);
    EXPECT_EQ(d.write(h, probe, 1, &put), FT_OK);
    EXPECT_EQ(d.read(h, buf, 66, &got), FT_IO_ERROR);  // the answers never reach the host
    EXPECT_EQ(d.write(h, probe, 1, &put), FT_IO_ERROR);
    EXPECT_EQ(put, 0u);
    EXPECT_EQ(d.get_queue_status(h, &n), FT_IO_ERROR);
    EXPECT_EQ(d.set_bit_mode(h, 0xFF, FT_BITMODE_RESET), FT_IO_ERROR);
    EXPECT_EQ(d.close(h), FT_OK);
    EXPECT_EQ(d.open_ex(const_cast<char*>("Quendrolvast MCU A"), FT_OPEN_BY_DESCRIPTION, &h), FT_DEVICE_NOT_FOUND);
}

TEST(SimDevice, LateAnswerComesAfterTheReadTimeOutAndInOrder) {
    sim::Device d = device("spi_late_ms 1 150\n");
    FT_HANDLE h = open(d);
    uint8_t status[6] = {0x59, 0xA6, 0x00, 0x02, 0x05, 0x00}, buf[4];
    DWORD put = 0, got = 0;
    d.write(h, status, 6, &put);
    // The first answer is due at 150 ms plus the usual 250 us. The first read gives up at 100000;
    // the second could wait until 200000 and gets both two-byte answers at 150250.
    d.write(h, status, 6, &put);  // answered at once, but not before the late one
    EXPECT_EQ(d.read(h, buf, 2, &got), FT_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(d.now_us(), 100000u);
    EXPECT_EQ(d.read(h, buf, 4, &got), FT_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(d.now_us(), 150250u);
}

TEST(SimSettings, BadLinesAreNamed) {
    for (const char* text : {"colour blue\n", "fail FT_Read x 4\n", "jedec ef 40\n", "probe_reply 1ff\n",
                             "flash W25Q999\n", "timing page_us 5\n", "fail FT_Write 1 4 9\n",
                             "flash_fault latch_lost 1\n", "raise FT_Write 1\n", "spi_late_ms 1\n"}) {
        try {
            sim::parse_settings(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("line 1"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
