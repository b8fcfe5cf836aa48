// zarvik's fast schedule against the prescribed one, in process: the same
// output, results, flash contents and bytes to the MCU, in fewer exchanges
// and shorter erase waits.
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

struct Outcome {
    std::string out;
    int result = -1;
    std::vector<Bytes> payloads;  // status reads in a row counted once: the erase waits differ in them
    size_t writes = 0, reads = 0;
    Bytes image;
};

class FastSchedule : public testing_support::Headstage {
protected:
    Outcome run(const std::string& settings, bool fast, const std::function<int()>& op) {
        start(settings);
        fast_schedule = fast;
        const size_t from = mark();
        Outcome r;
        testing::internal::CaptureStdout();
        r.result = op();
        r.out = testing::internal::GetCapturedStdout();
        const auto calls = calls_since(from);
        for (const Bytes& p : testing_support::spi_payloads(calls))
            if (p != kReadStatus || r.payloads.empty() || r.payloads.back() != kReadStatus) r.payloads.push_back(p);
        for (const sim::Call& c : calls) {
            r.writes += c.op == "FT_Write";
            r.reads += c.op == "FT_Read";
        }
        r.image = device().flash().image().bytes();
        return r;
    }
};

struct Operation {
    const char* what;
    const char* settings;
    std::function<int()> op;
    size_t fewer_exchanges;  // how many write-read pairs the fast schedule saves at least
};

TEST_F(FastSchedule, SameOutputResultsImageAndBytesInFewerExchanges) {
    const Bytes data = pattern(70 * kPage + 44, 3);  // 71 pages, the last partial
    const Operation operations[] = {
        {"erase, program and verify", "flash W25Q128\n",
         [&] {
             return Spi_PartialErase(uint32_t(data.size()), 16384, 1) &&
                    Spi_Write(data.data(), uint32_t(data.size()), 16384, 1) &&
                    Spi_Verify(data.data(), uint32_t(data.size()), 16384, 1);
         },
         71 + 60 - 10},  // a write enable a page, most verify reads; some more erase polls
        {"program and verify on SST", "flash SST25VF016B\n",
         [&] {
             return Spi_PartialErase(uint32_t(data.size()), 2048, 1) &&
                    Spi_Write(data.data(), uint32_t(data.size()), 2048, 1) &&
                    Spi_Verify(data.data(), uint32_t(data.size()), 2048, 1);
         },
         60},
        {"a failing page program", "flash N25Q128\ntiming page_program_us never\n",
         [&] { return Spi_Write(data.data(), uint32_t(data.size()), 16384, 1); }, 1},
        {"subsector erase", "flash W25Q16\n", [] { return Spi_Erase(2, 2032, 1); }, 2},
        {"lock and unlock on ISSI", "flash IS25LP128\n",
         [] {
             protect_lower();
             unprotect_lower();
             return 1;
         },
         3},
    };
    for (const Operation& o : operations) {
        SCOPED_TRACE(o.what);
        const Outcome plain = run(o.settings, false, o.op);
        const Outcome fast = run(o.settings, true, o.op);
        EXPECT_EQ(fast.out, plain.out);
        EXPECT_EQ(fast.result, plain.result);
        EXPECT_EQ(fast.payloads, plain.payloads);
        EXPECT_TRUE(fast.image == plain.image);
        EXPECT_LE(fast.writes + o.fewer_exchanges, plain.writes) << fast.writes << " against " << plain.writes;
    }
}

TEST_F(FastSchedule, WriteEnableTravelsWithItsCommandAndBothAnswersInOneRead) {
    start("flash W25Q16\n");
    fast_schedule = true;
    const size_t from = mark();
    Spi_Erase(1, 2032, 0);
    const auto calls = calls_since(from);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "FT_Write");
    EXPECT_EQ(calls[0].data, (Bytes{0x59, 0xA6, 0, 1, 0x06, 0x59, 0xA6, 0, 4, 0x20, 0x07, 0xF0, 0x00}));
    EXPECT_EQ(calls[1].op, "FT_Read");
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"5", "5"}));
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
                const auto p = testing_support::spi_payload(call);
                if (command_us && p && *p == kReadStatus) {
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
