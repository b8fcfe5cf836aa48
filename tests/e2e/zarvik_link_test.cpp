// zarvik from its start to the flash's ready test, against the simulated device.
#include <gtest/gtest.h>

#include "tests/support/sim_dir.h"
#include "tests/support/spi_frames.h"
#include "tools/bitgen.h"

using testing_support::calls_of;
using testing_support::d2xx_calls;
using testing_support::ends_with_reset_and_close;
using testing_support::SimDir;

namespace {

const std::string kBanner = "zarvik v2.9\n";
const std::string kUsage =
    "Usage: zarvik [options]\n"
    "  -p <FILE> Program bitfile\n"
    "  -v <FILE> Verify bitfile\n"
    // clang-format off
    "  -o <N>    Address offset, N is a decimal value >= 0\n"
    "  -u        Unlock lower part of the flash\n"
    "  -l        Lock lower part of the flash\n"
    "  -m        Show model and serial number\n"
    "  -c        Clear settings to default\n"
    "  -h        List available options\n"
    // clang-format on
    "\n";
const std::string kHandshake = "Sending headstage programming command... \n\nWaiting for headstage...\n";
const std::string kDetected = kHandshake + "Headstage detected\n";
const std::string kReminder =
    "Headstage not responding to programming command!\n"
    "Disconnect and reconnect the headstage to make it enter the bootloader\n";

TEST(ZarvikStart, UsageTextComesAfterTheBannerWithStatus255AndNoDeviceAccess) {
    const std::vector<std::vector<std::string>> lines = {{}, {"-h"}, {"-o", "2048"}, {"-p"}, {"x"}, {"-q"}};
    for (const auto& args : lines) {
        SimDir dir;
        auto r = dir.run(ZARVIK_SIM, args);
        EXPECT_EQ(r.out, kBanner + kUsage);
        EXPECT_EQ(r.status, 255);
        // The simulated device comes to life with the first D2XX call: none, no transcript.
        EXPECT_THROW(dir.transcript(), std::runtime_error);
    }
}

struct LinkCase {
    const char* name;
    const char* settings;
    std::string out;
    int status;
};

class ZarvikLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ZarvikLink, FailuresBeforeTheFlashEndWithTheirLineAndStatus) {
    const LinkCase& c = GetParam();
    SimDir dir;
    dir.configure(c.settings);
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(r.out, kBanner + c.out);
    EXPECT_EQ(r.status, c.status);
    sim::Transcript t = dir.transcript();
    auto calls = d2xx_calls(t);
    if (calls[0].status != 0) {
        EXPECT_EQ(calls.size(), 1u);  // no further D2XX call after a failed open
    } else {
        EXPECT_TRUE(ends_with_reset_and_close(t));
    }
}

// A busy flash answers nothing but its status: its ID reads as undriven bytes.
INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikLink,
    ::testing::Values(
        LinkCase{"no_device", "device absent\n", "Can't open FT2232H device! \n", 1},
        LinkCase{"sync_mode", "fail FT_SetBitMode 1 4\n", "Can't set sync mode! \n", 1},
        LinkCase{"usb_parameters", "fail FT_SetUSBParameters 1 4\n", "Can't set USB parameters! \n", 1},
        LinkCase{"flow_control", "fail FT_SetFlowControl 1 4\n", "Can't set USB parameters! \n", 1},
        LinkCase{"chars", "fail FT_SetChars 1 4\n", "Can't set USB parameters! \n", 1},
        LinkCase{"timeouts", "fail FT_SetTimeouts 1 4\n", "Can't set USB parameters! \n", 1},
        LinkCase{"latency", "fail FT_SetLatencyTimer 1 4\n", "Can't set USB parameters! \n", 1},
        LinkCase{"purge", "fail FT_Purge 1 4\n", "Can't set USB parameters! \n", 1},
        LinkCase{"programming_command", "fail FT_Write 1 4\n",
                 "Sending headstage programming command... \nFT_Write failed! \n", 1},
        LinkCase{"unknown_flash", "jedec 7e 20 18\n", kDetected + "Uknown Flash Manufacturer (0x7e)\n", 1},
        LinkCase{"flash_busy", "busy_until_us never\n", kDetected + "Uknown Flash Manufacturer (0xff)\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZarvikLink, OpensWithItsOwnTimings) {
    SimDir dir;
    dir.run(ZARVIK_SIM, {"-m"});
    auto calls = d2xx_calls(dir.transcript());
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"Quendrolvast MCU A", "2"}));
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"0xff", "0x40"}));
    EXPECT_EQ(calls[2].args, (std::vector<std::string>{"65536", "65536"}));
    EXPECT_EQ(calls[3].args, (std::vector<std::string>{"0x100", "0", "0"}));
    EXPECT_EQ(calls[4].args, (std::vector<std::string>{"0", "0", "0", "0"}));
    EXPECT_EQ(calls[5].args, (std::vector<std::string>{"100", "0"}));
    EXPECT_EQ(calls[6].args, (std::vector<std::string>{"2"}));
    EXPECT_EQ(calls[7].args, (std::vector<std::string>{"3"}));
    EXPECT_EQ(calls[8].data, (std::vector<uint8_t>{0x55, 0xAA, 0xC3}));
}

TEST(ZarvikHandshake, SilentHeadstageRemindsOnceAndTimesOutAfterTwentySeconds) {
    SimDir dir;
    dir.configure("prog_reply none\n");
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(r.out, kBanner + kHandshake + kReminder + "Timeout!\n");
    EXPECT_EQ(r.status, 255);
    sim::Transcript t = dir.transcript();
    EXPECT_EQ(calls_of(t, "FT_GetQueueStatus").size(), 2000u);
    EXPECT_EQ(calls_of(t, "sleep_us").size(), 2000u);
    EXPECT_TRUE(ends_with_reset_and_close(t));
    EXPECT_EQ(d2xx_calls(t).back().t_us, 20000000u);  // 2000 polls of 10 ms
}

struct WaitFailure {
    const char* name;
    const char* settings;
    std::string err;  // empty: the failure is passed over and the headstage is detected
};

class ZarvikWaitFailure : public ::testing::TestWithParam<WaitFailure> {};

// Only a status that says the device is gone ends the wait, at once; any
// other failed queue check or read counts as no answer yet.
TEST_P(ZarvikWaitFailure, OnlyAGoneDeviceEndsTheWaitAndAtOnce) {
    const WaitFailure& c = GetParam();
    SimDir dir;
    dir.configure(c.settings);
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(r.out.find("Timeout!"), std::string::npos) << r.out;
    sim::Transcript t = dir.transcript();
    EXPECT_TRUE(ends_with_reset_and_close(t));
    if (c.err.empty()) {
        EXPECT_EQ(r.out.substr(0, kBanner.size() + kDetected.size()), kBanner + kDetected);
        EXPECT_EQ(r.status, 1042 & 0xff) << r.err;
        return;
    }
    EXPECT_EQ(r.out, kBanner + kHandshake);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    // The programming command is the one write; the run ends within a second of it.
    const auto writes = calls_of(t, "FT_Write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_LT(d2xx_calls(t).back().t_us - writes[0].t_us, 1000000u);
}

const std::string kGone = "The device is gone: ";
INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikWaitFailure,
    ::testing::Values(
        WaitFailure{"unplugged_after_the_command", "unplug_after_writes 1\n",
                    kGone + "FT_GetQueueStatus failed with FT_IO_ERROR while waiting for the headstage\n"},
        WaitFailure{"queue_check_device_not_found", "fail FT_GetQueueStatus 1 2\n",
                    kGone + "FT_GetQueueStatus failed with FT_DEVICE_NOT_FOUND while waiting for the headstage\n"},
        WaitFailure{"read_io_error", "fail FT_Read 1 4\n",
                    kGone + "FT_Read failed with FT_IO_ERROR while waiting for the headstage\n"},
        WaitFailure{"queue_checks_short_of_resources", "fail FT_GetQueueStatus 1 5\nfail FT_GetQueueStatus 7 18\n", ""},
        WaitFailure{"read_other_error", "fail FT_Read 1 18\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct Answer {
    const char* name;
    std::string settings;                     // the chunks the MCU sends back
    std::string out;                          // what the run prints first
    std::vector<std::vector<uint8_t>> reads;  // what the first reads of the wait get
};

class ZarvikHandshake : public ::testing::TestWithParam<Answer> {};

TEST_P(ZarvikHandshake, ReadsWhatIsQueuedUpTo255BytesUntilAChunkBeginsWithPercent) {
    const Answer& c = GetParam();
    SimDir dir;
    dir.configure(c.settings);
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    auto reads = calls_of(dir.transcript(), "FT_Read");
    ASSERT_GE(reads.size(), c.reads.size());
    for (size_t i = 0; i < c.reads.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string n = std::to_string(c.reads[i].size());
        EXPECT_EQ(reads[i].args, (std::vector<std::string>{n, n}));
        EXPECT_EQ(reads[i].data, c.reads[i]);
    }
}

std::string chunk_of(int count, const char* byte) {
    std::string chunk;
    for (int i = 0; i < count; ++i) chunk += std::string(" ") + byte;
    return chunk;
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikHandshake,
    ::testing::Values(Answer{"late_answer_after_the_reminder",
                             "prog_reply 5000 25\n",
                             kBanner + kHandshake + kReminder + "Headstage detected\n",
                             {{0x25}}},
                      Answer{"chunks_not_beginning_with_percent_are_dropped",
                             "prog_reply 20 41 25\nprog_reply 40 25 42\n",
                             kBanner + kDetected,
                             {{0x41, 0x25}, {0x25, 0x42}}},
                      Answer{"queue_count_above_255_is_read_as_255",
                             "prog_reply 20" + chunk_of(300, "78") + "\nprog_reply 60 25\n",
                             kBanner + kDetected,
                             {std::vector<uint8_t>(255, 0x78), std::vector<uint8_t>(45, 0x78), {0x25}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first SPI frame of a run is Reset Enable (0x66), the second the JEDEC ID read.
TEST(ZarvikSpi, SilentMcuIsAskedAgainEveryReadTimeOut) {
    SimDir dir;
    dir.configure("spi_answer 2 0\nspi_answer 3 0\nspi_answer 4 0\n");
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    const std::string retry = "No bytes received, retrying...\n";
    EXPECT_NE(r.out.find(kDetected + retry + retry + retry + "Found Winbond Flash"), std::string::npos) << r.out;
    sim::Transcript t = dir.transcript();
    std::vector<sim::Call> jedec;
    for (const auto& w : calls_of(t, "FT_Write")) {
        const auto payload = testing_support::spi_payload(w);
        if (payload && payload->size() == 5 && payload->at(0) == 0x9F) jedec.push_back(w);
    }
    ASSERT_EQ(jedec.size(), 4u);
    for (size_t i = 1; i < jedec.size(); ++i) {
        EXPECT_EQ(jedec[i].data, jedec[0].data);
        EXPECT_EQ(jedec[i].t_us - jedec[i - 1].t_us, 100000u);
    }
}

TEST(ZarvikSpi, ShortAnswerIsReportedOnceAndMissingBytesReadAsZero) {
    SimDir dir;
    dir.configure("spi_answer 2 3\n");
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    // Manufacturer and memory type arrived; the capacity byte reads as 0x00.
    EXPECT_EQ(r.out, kBanner + kDetected + "Not all bytes received!\nUnknown Winbond W25Q Flash Size (0x00)\n");
    EXPECT_EQ(r.err, "1 SPI answer came short (\"Not all bytes received!\"): the run failed\n");
    EXPECT_EQ(r.status, 1);
}

// Every run addresses the flash first with Reset Enable alone, then reads
// the JEDEC ID and tests that the flash is ready.
TEST(ZarvikSpi, FirstFlashCommandsAreResetEnableIdentificationAndReadyTest) {
    SimDir dir;
    ASSERT_EQ(dir.run(ZARVIK_SIM, {"-u", "-l"}).status, 0);
    std::vector<std::vector<uint8_t>> payloads;
    for (const auto& w : calls_of(dir.transcript(), "FT_Write"))
        if (const auto payload = testing_support::spi_payload(w)) payloads.push_back(*payload);
    EXPECT_EQ(payloads, (std::vector<std::vector<uint8_t>>{{0x66}, {0x9F, 0x00, 0x00, 0x00, 0x00}, {0x05, 0x00}}));
}

TEST(ZarvikSpi, TransportFailureEndsTheRunAtOnce) {
    SimDir dir;
    // Reads 1 to 3: the '%', Reset Enable's answer, the JEDEC ID; read 4 is the ready test.
    dir.configure("fail FT_Read 4 4\n");
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(r.out, kBanner + kDetected +
                         "Found Winbond Flash (Pages=65536, Page Size=256 bytes, 134217728 bits).\n"
                         "FT_Read() did not succeed!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with_reset_and_close(dir.transcript()));
}

const std::string kFound = "Found Winbond Flash (Pages=65536, Page Size=256 bytes, 134217728 bits).\n";
const std::string kRetry = "No bytes received, retrying...\n";

struct Late {
    const char* name;
    std::string settings;
    std::string out;  // after the identification line
    std::string err;
    int status;
};

class ZarvikLateAnswer : public ::testing::TestWithParam<Late> {};

// Frames 1 to 4 of -m: Reset Enable, JEDEC ID, ready test, identity page.
// An answer that comes after the read time-out is dropped once the resent
// frame has been answered; one later still ends the run, never shifting
// the replies of the commands after it.
TEST_P(ZarvikLateAnswer, NeverShiftsTheRepliesThatFollow) {
    const Late& c = GetParam();
    SimDir dir;
    dir.configure(c.settings);
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(r.out, kBanner + kDetected + kFound + c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(ends_with_reset_and_close(dir.transcript()));
}

const std::string kOutOfStep = "An SPI answer came that no command asked for: the replies are out of step\n";

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikLateAnswer,
    ::testing::Values(
        Late{"ready_test", "spi_late_ms 3 150\n", kRetry + "Model: 1042\nSerial: 7\n", "", 1042 & 0xff},
        Late{"identity_page", "spi_late_ms 4 150\n", kRetry + "Model: 1042\nSerial: 7\n", "", 1042 & 0xff},
        Late{"resent_frame_later_still", "spi_late_ms 3 150\nspi_late_ms 4 300\n", kRetry + kRetry, kOutOfStep, 1},
        Late{"silent_then_answered", "spi_answer 3 0\n", kRetry + "Model: 1042\nSerial: 7\n", "", 1042 & 0xff}),
    [](const auto& info) { return std::string(info.param.name); });

// A late answer that turns up while the erase wait pauses is reported
// before the next exchange goes out, never read as that exchange's status.
// Frames of -p at page 0 on the default schedule: 6 the sector erase, 7 the
// first status read of its wait, answered 150 ms late (after the read
// time-out), so sent again as frame 8, whose answer comes 400 ms late: after
// the read that gives it up, during the second's pause that follows.
TEST(ZarvikSpi, ALateAnswerThatComesDuringAPauseIsReportedBeforeTheNextExchange) {
    SimDir dir;
    dir.configure("spi_late_ms 7 150\nspi_late_ms 8 400\n");
    const std::vector<uint8_t> bit = bitgen::sample_file(bitgen::config_data(3000, 7));
    const std::string design = dir.path() + "/design.bit";
    testing_support::write_file(design, std::string(bit.begin(), bit.end()));
    auto r = testing_support::run(ZARVIK_SIM, {"-p", design, "-o", "0"},
                                  {{"QUENDROLVAST_SIM", dir.path()}, {"ZARVIK_SCHEDULE", "default"}}, "yes\n");
    EXPECT_EQ(r.err, kOutOfStep);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.find("Continue?")), "Continue? (yes or no) Erasing    :\n" + kRetry);
    std::vector<uint8_t> opcodes;
    for (const auto& payload : testing_support::spi_payloads(calls_of(dir.transcript(), "FT_Write")))
        opcodes.push_back(payload.empty() ? 0 : payload[0]);
    EXPECT_EQ(opcodes, (std::vector<uint8_t>{0x66, 0x9F, 0x05, 0x05, 0x06, 0xD8, 0x05, 0x05}));
    EXPECT_TRUE(ends_with_reset_and_close(dir.transcript()));
}

// A run that retries a silent MCU stops retrying as soon as the user
// interrupts it: the frame in flight is the last one sent.
TEST(ZarvikSpi, InterruptEndsTheRetriesAtOnce) {
    SimDir dir;
    std::string silent;
    for (int frame = 2; frame <= 12; ++frame) silent += "spi_answer " + std::to_string(frame) + " 0\n";
    dir.configure(silent + "raise FT_Read 5 2\n");  // during the third JEDEC ID attempt
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(r.out, kBanner + kDetected + kRetry + kRetry + kRetry);
    EXPECT_EQ(r.err, "Interrupted\n");
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(calls_of(dir.transcript(), "FT_Write").size(), 5u);  // command, Reset Enable, three JEDEC ID frames
    EXPECT_TRUE(ends_with_reset_and_close(dir.transcript()));
}

}  // namespace
