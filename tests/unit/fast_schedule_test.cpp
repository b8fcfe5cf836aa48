// zarvik's fast schedule against the prescribed one, in process: the same
// output, results and flash contents, the flash taking the same commands in
// the same order, each once, on chips whose busy times vary; and its waits
// bounded by the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/headstage.h"
#include "tests/support/spi_frames.h"
#include "zarvik/flash_erase.h"
#include "zarvik/flash_read.h"
#include "zarvik/flash_write.h"
#include "zarvik/protection.h"
#include "zarvik/state.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kPage = 256;
constexpr uint64_t kMs = 1000;
const Bytes kReadStatus = {0x05, 0x00};

Bytes pattern(size_t count, uint8_t seed) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t((i * 13 + seed) & 0x7F);
    return bytes;
}

// Status reads of any length, write enables, reads, and page programs, which
// a busy flash ignores: how many of them a schedule sends is its own affair;
// what counts is what the flash took.
bool schedules_own(const Bytes& p) { return p[0] == 0x05 || p[0] == 0x06 || p[0] == 0x03 || p[0] == 0x02; }

struct Outcome {
    std::string out;
    int result = -1;
    std::vector<Bytes> commands;        // the erases and register commands
    uint64_t programs = 0, erases = 0;  // what the flash took
    uint64_t virtual_us = 0;
    Bytes image;
};

class FastSchedule : public testing_support::Headstage {
protected:
    Outcome run(const std::string& settings, bool fast, const std::function<int()>& op) {
        start(settings);
        fast_schedule = fast;
        const size_t from = mark();
        const uint64_t began = device().now_us();
        Outcome r;
        testing::internal::CaptureStdout();
        r.result = op();
        r.out = testing::internal::GetCapturedStdout();
        r.virtual_us = device().now_us() - began;
        for (const Bytes& p : testing_support::spi_payloads(calls_since(from)))
            if (!schedules_own(p)) r.commands.push_back(p);
        r.programs = device().flash().taken(sim::BusyKind::PageProgram);
        r.erases =
            device().flash().taken(sim::BusyKind::SectorErase) + device().flash().taken(sim::BusyKind::SubsectorErase);
        r.image = device().flash().image().bytes();
        return r;
    }
};

struct Operation {
    const char* what;
    std::string settings;
    std::function<int()> op;
    bool faster;  // in modelled time
};

// With the timing model on, the chip's figures or drawn ones, a single page
// that takes far longer than the others, and faults that hit the K-th
// command of a kind: the fast schedule must take each page once, in order,
// so that a fault hits the same page and shows in the same lines.
TEST_F(FastSchedule, SameOutputResultsImageAndCommandsAsTheDefault) {
    const Bytes data = pattern(70 * kPage + 44, 3);  // 71 pages, the last partial
    const auto program = [&](uint32_t start) {
        return [&data, start] {
            return Spi_PartialErase(uint32_t(data.size()), start, 1) &&
                   Spi_Write(data.data(), uint32_t(data.size()), start, 1) &&
                   Spi_Verify(data.data(), uint32_t(data.size()), start, 1);
        };
    };
    const std::string model = "usb_timing on\nspi_turnaround_us 20\n";
    std::vector<Operation> operations;
    for (const char* chip : {"W25Q128", "N25Q128", "IS25LP128"}) {
        const std::string part = std::string("flash ") + chip + "\n" + model;
        // A write enable lost on an idle flash within the MCU's turnaround of
        // the previous page's end looks as one the busy flash ignored, and the
        // page is sent again: the lost latches below come where the previous
        // page's end was seen well before (fixed timing, or the first page).
        for (const char* variant :
             {"", "timing_varied 5\n", "timing_varied 6\ntiming_once page_program_us 30 30000\n",
              "timing_varied 7\nflash_fault program_ignored 40\n", "flash_fault latch_ignored 41\n",
              "timing_varied 8\nflash_fault latch_ignored 2\n", "timing_varied 9\nflash_fault stuck_busy 20\n",
              "timing_once page_program_us 71 50000\n"})
            operations.push_back({chip, part + variant, program(16384), true});
    }
    operations.push_back({"program and verify on SST", "flash SST25VF016B\n" + model, program(2048), true});
    operations.push_back({"a failing page program", "flash N25Q128\ntiming page_program_us never\n",
                          [&] { return Spi_Write(data.data(), uint32_t(data.size()), 16384, 1); }, false});
    operations.push_back({"subsector erase", "flash W25Q16\n" + model, [] { return Spi_Erase(2, 2032, 1); }, true});
    operations.push_back({"lock and unlock on ISSI", "flash IS25LP128\n" + model,
                          [] {
                              protect_lower();
                              unprotect_lower();
                              return 1;
                          },
                          false});  // the register waits' 1 ms steps decide, not the round trips
    for (const Operation& o : operations) {
        SCOPED_TRACE(o.what + std::string(": ") + o.settings);
        const Outcome plain = run(o.settings, false, o.op);
        const Outcome fast = run(o.settings, true, o.op);
        EXPECT_EQ(fast.out, plain.out);
        EXPECT_EQ(fast.result, plain.result);
        EXPECT_EQ(fast.commands.size(), plain.commands.size());
        const auto differ =
            std::mismatch(fast.commands.begin(), fast.commands.end(), plain.commands.begin(), plain.commands.end());
        EXPECT_TRUE(differ.first == fast.commands.end())
            << "command " << differ.first - fast.commands.begin() << " differs, opcode "
            << int(differ.first == fast.commands.end() ? 0 : (*differ.first)[0]);
        EXPECT_EQ(fast.programs, plain.programs);
        EXPECT_EQ(fast.erases, plain.erases);
        EXPECT_TRUE(fast.image == plain.image);
        if (o.faster) {
            EXPECT_LT(fast.virtual_us, plain.virtual_us);
        }
    }
}

// While pages are programmed, a write carries at most 1,266 bytes of frames
// and is sent only when no more than the last page program's 260 answer
// bytes are owed; at most 770 are owed after it. So the FT2232H's 4 KiB
// transmit FIFO holds the write and the program before it, and the answers
// never fill its receive side while the host writes. No frame is longer
// than a page program, the longest the MCU is sent on the default schedule.
TEST_F(FastSchedule, FramesAndAnswersInFlightStayWithinTheirBound) {
    const Bytes data = pattern(300 * kPage + 7, 4);
    for (const char* timing :
         {"", "timing_varied 2\n", "timing_once page_program_us 50 30000\n", "timing page_program_us 1800\n"}) {
        SCOPED_TRACE(timing);
        start(std::string("flash N25Q128\nusb_timing on\nspi_turnaround_us 20\n") + timing);
        fast_schedule = true;
        testing::internal::CaptureStdout();
        ASSERT_EQ(Spi_PartialErase(uint32_t(data.size()), 16384, 0), 1);
        const size_t from = mark();
        ASSERT_EQ(Spi_Write(data.data(), uint32_t(data.size()), 16384, 0), 1);
        testing::internal::GetCapturedStdout();
        uint64_t owed = 0, most_written = 0, most_owed = 0, most_owed_before = 0, longest = 0;
        for (const sim::Call& c : calls_since(from)) {
            if (c.op == "FT_Write") {
                most_owed_before = std::max(most_owed_before, owed);
                for (const Bytes& p : testing_support::spi_payloads({c})) {
                    owed += p.size();
                    longest = std::max<uint64_t>(longest, p.size());
                }
                most_written = std::max<uint64_t>(most_written, c.data.size());
                most_owed = std::max(most_owed, owed);
            }
            if (c.op == "FT_Read") owed -= std::stoull(c.args.at(1));
        }
        EXPECT_EQ(owed, 0u);
        EXPECT_LE(most_written, 1266u);
        EXPECT_EQ(longest, kPage + 4);
        EXPECT_LE(most_owed_before, 260u);
        EXPECT_LE(most_owed, 1280u);
        EXPECT_GT(most_owed, 700u);  // the bound is what it takes
    }
}

// Reads in front of a write enable stand for the time the page before keeps
// the flash busy. A busy time of 0.7 ms (W25Q128) takes about 25 short status
// reads of the MCU's turnaround; long ones in a packet more stand for most
// of them, so a page's write carries far fewer frames, while the pages still
// follow each other at the flash's pace. Where the reads take no time (the
// simulator without its timing model answers a write as a whole) they time
// nothing, and the schedule does not pile them up.
TEST_F(FastSchedule, ReadsInFrontFillTheBusyTimeWithFewFrames) {
    struct Case {
        const char* settings;
        uint32_t frames_a_page;
        uint64_t us_a_page;  // 0: not timed
    };
    const Case cases[] = {
        // 0.7 ms busy, 0.23 ms of the page's own frames, and the learning
        {"flash W25Q128\nusb_timing on\nspi_turnaround_us 20\n", 16, 1000},
        {"flash W25Q128\n", 40, 0},
    };
    const Bytes data = pattern(200 * kPage, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        start(c.settings);
        fast_schedule = true;
        testing::internal::CaptureStdout();
        ASSERT_EQ(Spi_PartialErase(uint32_t(data.size()), 16384, 0), 1);
        const size_t from = mark();
        const uint64_t began = device().now_us();
        ASSERT_EQ(Spi_Write(data.data(), uint32_t(data.size()), 16384, 0), 1);
        const uint64_t took = device().now_us() - began;
        testing::internal::GetCapturedStdout();
        EXPECT_LE(testing_support::spi_payloads(calls_since(from)).size(), 200u * c.frames_a_page);
        if (c.us_a_page) {
            EXPECT_LE(took, 200u * c.us_a_page);
        }
    }
}

// A page that never finishes: the fast schedule's status reads come back
// every few hundred microseconds, yet it gives up only when the default's 21
// reads (26 after a partial last page) would have on hardware, 2.2 ms each.
TEST_F(FastSchedule, PageReadyPollLastsAsLongAsTheDefaultsWouldOnHardware) {
    struct Case {
        uint32_t bytes;
        uint64_t poll_us;
        const char* out;
    };
    const Case cases[] = {
        {kPage, 21 * 2200, "Programming :\n.Failed (@ Page: 16384)\n"},
        {100, 26 * 2200, "Programming :\nFailed (@ Page: 16384)\n"},
    };
    const Bytes data = pattern(kPage, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        start("flash N25Q128\nusb_timing on\nspi_turnaround_us 20\ntiming page_program_us never\n");
        fast_schedule = true;
        const uint64_t before = device().now_us();
        testing::internal::CaptureStdout();
        EXPECT_EQ(Spi_Write(data.data(), c.bytes, 16384, 1), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        const uint64_t took = device().now_us() - before;
        EXPECT_GE(took, c.poll_us);
        EXPECT_LE(took, c.poll_us + kMs);  // and not much longer
    }
}

// A lost write enable and an erase answered a byte short would look alike
// in one read (both answers are undriven bytes): each goes alone, as on the
// default schedule.
TEST_F(FastSchedule, WriteEnableGoesAloneBeforeItsCommand) {
    start("flash W25Q16\n");
    fast_schedule = true;
    const size_t from = mark();
    Spi_Erase(1, 2032, 0);
    const auto calls = calls_since(from);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, "FT_Write");
    EXPECT_EQ(calls[0].data, (Bytes{0x59, 0xA6, 0, 1, 0x06}));
    EXPECT_EQ(calls[1].op, "FT_Read");
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(calls[2].op, "FT_Write");
    EXPECT_EQ(calls[2].data, (Bytes{0x59, 0xA6, 0, 4, 0x20, 0x07, 0xF0, 0x00}));
    EXPECT_EQ(calls[3].op, "FT_Read");
    EXPECT_EQ(calls[3].args, (std::vector<std::string>{"4", "4"}));
}

// When an erase wait reads the status for the last time, and when it gives
// up, on the virtual clock, from the erase command on.
struct EraseTimes {
    int result = -1;
    uint64_t last_read_us = 0, end_us = 0;
    size_t reads = 0;
};

// The fast wait reads often, by the clock: its last read comes no later than
// the default's (which is SectorErase seconds and 50 ms after the command,
// plus a round trip a second), within a round trip a second of it, and it
// gives up when the default does; an erase the default sees finish, it sees
// finish, and one the default fails, it fails.
TEST_F(FastSchedule, EraseWaitEndsByTheDefaultsDeadlineAndFailsAtItsTime) {
    struct Case {
        const char* settings;
        uint32_t sector_erase_s;  // the family's limit
        int result;
    };
    const Case cases[] = {
        {"flash W25Q16\ntiming sector_erase_us never\n", 1, 0},
        {"flash W25Q128\ntiming sector_erase_us never\n", 3, 0},
        {"flash W25Q128\ntiming sector_erase_us 3040000\n", 3, 1},
        {"flash W25Q128\ntiming sector_erase_us 3100000\n", 3, 0},
        {"flash W25Q128\ntiming sector_erase_us 153000\n", 3, 1},
        {"flash SST25VF016B\ntiming sector_erase_us never\n", 0, 0},
    };
    constexpr uint64_t kRoundTripUs = 250;  // the simulator's turnaround without the timing model
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        EraseTimes times[2];
        for (bool fast : {false, true}) {
            start(c.settings);
            fast_schedule = fast;
            const size_t from = mark();
            EraseTimes& t = times[fast];
            testing::internal::CaptureStdout();
            t.result = Spi_PartialErase(kPage, 2048, 0);
            testing::internal::GetCapturedStdout();
            t.end_us = device().now_us();
            uint64_t command_us = 0;
            for (const sim::Call& call : calls_since(from)) {
                for (const Bytes& frame : testing_support::spi_payloads({call}))
                    if (frame.size() == 4 && frame[0] == 0xD8) command_us = call.t_us;
                const auto frames = testing_support::spi_payloads({call});
                if (command_us && !frames.empty() && frames[0][0] == kReadStatus[0]) {
                    t.last_read_us = call.t_us - command_us;
                    ++t.reads;
                }
            }
            t.end_us -= command_us;
        }
        const EraseTimes &plain = times[0], &fast = times[1];
        EXPECT_EQ(plain.result, c.result);
        EXPECT_EQ(fast.result, c.result);
        const uint64_t deadline_us = kRoundTripUs + 50 * kMs + c.sector_erase_s * 1000 * kMs;
        EXPECT_LE(fast.last_read_us, plain.last_read_us);
        if (c.result == 0) {
            EXPECT_EQ(fast.last_read_us, deadline_us);
            EXPECT_LE(plain.last_read_us - fast.last_read_us, (c.sector_erase_s + 1) * kRoundTripUs);
            EXPECT_LE(std::max(plain.end_us, fast.end_us) - std::min(plain.end_us, fast.end_us),
                      (c.sector_erase_s + 2) * kRoundTripUs);
            EXPECT_EQ(fast.end_us, deadline_us + 1000 * kMs);
        }
    }
    // An erase that ends is seen within a few milliseconds of its end.
    start("flash W25Q128\ntiming sector_erase_us 153000\n");
    fast_schedule = true;
    const uint64_t before = device().now_us();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Spi_PartialErase(kPage, 2048, 0), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_LE(device().now_us() - before, 153 * kMs + 6 * kMs);
    // On the link's timing model (2 ms latency timer), each status test's
    // answers fill a USB packet and so come at once: none waits for the timer.
    start("flash W25Q128\nusb_timing on\nspi_turnaround_us 20\ntiming sector_erase_us 153000\n");
    fast_schedule = true;
    const size_t from = mark();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Spi_PartialErase(kPage, 2048, 0), 1);
    testing::internal::GetCapturedStdout();
    const std::vector<sim::Call> wait = calls_since(from);
    size_t tests = 0;
    for (size_t i = 0; i + 2 < wait.size(); ++i) {
        const std::vector<Bytes> frames = testing_support::spi_payloads({wait[i]});
        if (frames.empty() || frames[0][0] != kReadStatus[0]) continue;
        ++tests;
        EXPECT_EQ(wait[i + 1].op, "FT_Read");
        EXPECT_LT(wait[i + 2].t_us - wait[i].t_us, 1 * kMs) << "status test " << tests;
    }
    EXPECT_GT(tests, 10u);
}

TEST_F(FastSchedule, VerifyReadsAheadAndStopsSendingAtTheFirstMismatch) {
    const Bytes data = pattern(100 * kPage, 5);
    Bytes wrong = data;
    wrong[40 * kPage + 7] ^= 0x01;  // page 40 differs
    start("flash W25Q128\n");
    testing::internal::CaptureStdout();
    Spi_Write(data.data(), uint32_t(data.size()), 16384, 0);
    testing::internal::GetCapturedStdout();
    fast_schedule = true;
    const size_t from = mark();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Spi_Verify(wrong.data(), uint32_t(wrong.size()), 16384, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Verifying  :\n.Error in Verify: first byte of data [0x" +
                                                          std::string(1, "0123456789ABCDEF"[data[40 * kPage] >> 4]) +
                                                          std::string(1, "0123456789ABCDEF"[data[40 * kPage] & 0xF]) +
                                                          "] ..\nFailed (@ Page: 16424)\n");
    const auto calls = calls_since(from);
    // Each write carries several read frames; none is sent once page 40's answer is in.
    size_t frames = 0, answers = 0, frames_when_page_40_came = 0;
    for (const sim::Call& c : calls) {
        if (c.op == "FT_Write") {
            const size_t n = testing_support::spi_payloads({c}).size();
            EXPECT_GE(n, 8u);
            frames += n;
        }
        if (c.op == "FT_Read" && c.data.size() == kPage + 4 && ++answers == 41) frames_when_page_40_came = frames;
    }
    EXPECT_EQ(frames, frames_when_page_40_came);
    EXPECT_LE(frames, 41u + 16);
    // The answers to frames sent ahead were collected: nothing is left queued.
    device().sleep(200 * kMs);
    DWORD waiting = 99;
    FT_GetQueueStatus(ftHandle, &waiting);
    EXPECT_EQ(waiting, 0u);
}

}  // namespace
