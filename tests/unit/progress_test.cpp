// zarvik's progress line against the simulated device and its virtual
// clock: each write to standard error and the virtual time it was made at,
// for each phase that draws the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/headstage.h"
#include "zarvik/flash_erase.h"
#include "zarvik/flash_read.h"
#include "zarvik/flash_write.h"
#include "zarvik/progress.h"

namespace {

constexpr uint32_t kStart = 2048;         // a page, 64 KiB aligned
constexpr uint32_t kBytes = 1024 * 1024;  // what each phase covers
constexpr uint64_t kRedrawUs = 100000;    // the least time between two updates

struct Write {
    uint64_t at_us;
    std::string bytes;
};
std::vector<Write>* recorded = nullptr;
sim::Device* clock_of = nullptr;

ssize_t record(void*, const char* bytes, size_t n) {
    recorded->push_back({clock_of->now_us(), std::string(bytes, n)});
    return static_cast<ssize_t>(n);
}

// Standard error replaced, while op runs, by a stream that records each
// write with the device's virtual time; standard output captured and dropped.
std::vector<Write> stderr_writes(sim::Device& device, const std::function<void()>& op) {
    std::vector<Write> writes;
    recorded = &writes;
    clock_of = &device;
    FILE* recorder = fopencookie(nullptr, "w", {nullptr, record, nullptr, nullptr});
    std::setvbuf(recorder, nullptr, _IONBF, 0);
    FILE* saved = stderr;
    stderr = recorder;
    testing::internal::CaptureStdout();
    op();
    testing::internal::GetCapturedStdout();
    stderr = saved;
    std::fclose(recorder);
    return writes;
}

std::vector<uint8_t> pattern() {
    std::vector<uint8_t> bytes(kBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 7 + i / 256) & 0x7F);
    return bytes;
}

class Progress : public testing_support::Headstage {
protected:
    void SetUp() override {
        setenv("QUENDROLVAST_PROGRESS", "1", 1);
        choose_progress();
        start("flash W25Q128\n");
    }
    void TearDown() override {
        unsetenv("QUENDROLVAST_PROGRESS");
        choose_progress();
        Headstage::TearDown();
    }
};

struct PhaseCase {
    const char* name;
    const char* update;  // the line behind the name; its first group the percentage
    std::function<uint8_t(const std::vector<uint8_t>& data)> op;
};

constexpr const char* kShare = "([0-9]+)%  [0-9.]+ (B|KiB|MiB) of 1[.0-9]* MiB  .*/s(  .* left)?";

TEST_F(Progress, EachPhaseUpdatesAtMostEvery100msOfVirtualTimeAndTakesTheLineOffAtItsEnd) {
    const std::vector<uint8_t> data = pattern();
    std::vector<uint8_t> read_back(kBytes + 256);
    const PhaseCase cases[] = {
        {"Erasing", kShare, [](const std::vector<uint8_t>&) { return Spi_PartialErase(kBytes, kStart, 1); }},
        {"Programming", kShare, [](const std::vector<uint8_t>& d) { return Spi_Write(d.data(), kBytes, kStart, 1); }},
        {"Verifying", kShare, [](const std::vector<uint8_t>& d) { return Spi_Verify(d.data(), kBytes, kStart, 1); }},
        // The read runs one page past the data: the blank page that ends it,
        // which it cannot know before, so no share of a whole.
        {"Reading", "()[0-9.]+ (B|KiB|MiB) read  .*/s",
         [&](const std::vector<uint8_t>&) {
             return uint8_t(Spi_Read(read_back.data(), kBytes / 256 + 1, kStart, 1) == kBytes / 256);
         }},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t began = device().now_us();
        uint8_t ok = 0;
        const std::vector<Write> writes = stderr_writes(device(), [&] { ok = c.op(data); });
        const uint64_t ended = device().now_us();
        ASSERT_EQ(ok, 1);
        ASSERT_FALSE(writes.empty());

        // Every write but the last is an update of the line, at least 100 ms
        // after the one before (the first after the phase began), one write each.
        const std::regex update("\r" + std::string(c.name) + "  " + c.update + "\x1b\\[K\r");
        uint64_t last = began;
        int percent = -1;
        for (size_t i = 0; i + 1 < writes.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(writes[i].bytes, m, update)) << "write " << i << ": " << writes[i].bytes;
            EXPECT_GE(writes[i].at_us, last + kRedrawUs) << "write " << i;
            if (m[1].length() > 0) {
                EXPECT_GE(std::stoi(m[1]), percent) << "write " << i;
                percent = std::stoi(m[1]);
            }
            last = writes[i].at_us;
        }
        // Not far fewer updates than the phase's time allows: one at least
        // every 1.1 s (an erase takes its sectors' time each).
        EXPECT_GE(writes.size() - 1, (ended - began) / 1100000) << "in " << ended - began << " us";
        EXPECT_GE(writes.size() - 1, 5u) << "in " << ended - began << " us";

        // The last write takes the line off, before the closing word.
        EXPECT_EQ(writes.back().bytes, "\r\x1b[K\r");
    }
}

TEST_F(Progress, NothingIsDrawnOutsideVerboseModeOrWhenTurnedOff) {
    const std::vector<uint8_t> data = pattern();
    EXPECT_TRUE(stderr_writes(device(), [&] { Spi_Write(data.data(), kBytes, kStart, 0); }).empty());
    setenv("QUENDROLVAST_PROGRESS", "0", 1);
    choose_progress();
    EXPECT_TRUE(stderr_writes(device(), [&] { Spi_Verify(data.data(), kBytes, kStart, 1); }).empty());
}

}  // namespace
