// The simulated flash's storage: erased until written, block by block.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/flash_array.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t KiB = 1024;

TEST(FlashArray, ReadsErasedUntilWrittenAndErasesRanges) {
    sim::FlashArray a(256 * KiB);
    EXPECT_EQ(a[0], 0xFF);
    EXPECT_EQ(a[256 * KiB - 1], 0xFF);
    a.set(70000, 0x12);
    a.set(70001, 0xFF);  // an erased value in a written block
    EXPECT_EQ(a[70000], 0x12);
    EXPECT_EQ(a[70001], 0xFF);
    EXPECT_THROW(a.at(256 * KiB), std::out_of_range);

    EXPECT_FALSE(a.erase(0, 64 * KiB));  // nothing there to change
    EXPECT_TRUE(a.erase(64 * KiB, 64 * KiB));
    EXPECT_EQ(a[70000], 0xFF);
    EXPECT_FALSE(a.erase(64 * KiB, 64 * KiB));
}

TEST(FlashArray, ReadsAcrossBlocksAndWrapsWhereTold) {
    Bytes bytes(128 * KiB);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    const sim::FlashArray a(bytes);
    EXPECT_TRUE(a == bytes);
    struct Case {
        uint32_t address, n, wrap_at;
    };
    for (const Case& c :
         {Case{64 * KiB - 3, 6, 128 * KiB}, Case{128 * KiB - 2, 5, 128 * KiB}, Case{32 * KiB - 1, 3, 32 * KiB}}) {
        SCOPED_TRACE(c.address);
        Bytes got(c.n), want(c.n);
        a.read(c.address, got.data(), c.n, c.wrap_at);
        for (uint32_t i = 0; i < c.n; ++i) want[i] = bytes[(c.address + i) % c.wrap_at];
        EXPECT_EQ(got, want);
    }
}

// Programming only clears bits, and tells whether any cleared: over whole
// pages, taken eight cells a step, and over the odd cells at either end.
TEST(FlashArray, ProgramClearsBitsOnlyAndTellsWhetherAnyCleared) {
    struct Case {
        uint32_t address, n;
        uint8_t before, sent;
        bool changed;
    };
    // clang-format off
    const Case cases[] = {
        {4096, 256, 0xFF, 0x5A, true},   // a page into erased cells
        {4096, 256, 0x5A, 0x5A, false},  // the same bytes again
        {4096, 256, 0x5A, 0xFF, false},  // ones change nothing
        {4099, 13,  0xF0, 0x3C, true},   // odd start and length
        {4099, 13,  0x0F, 0x0F, false},
        {8000, 7,   0xFF, 0xFE, true},   // shorter than a step
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + c.n);
        sim::FlashArray a(64 * KiB);
        a.set(0, 0x00);  // the block is held, so the cells are programmed, not skipped
        for (uint32_t i = 0; i < c.n; ++i) a.set(c.address + i, c.before);
        const Bytes sent(c.n, c.sent);
        EXPECT_EQ(a.program(c.address, sent.data(), c.n), c.changed);
        for (uint32_t i = 0; i < c.n; ++i) ASSERT_EQ(a[c.address + i], c.before & c.sent) << i;
        EXPECT_EQ(a[c.address - 1], 0xFF);
        EXPECT_EQ(a[c.address + c.n], 0xFF);
    }
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written out whole, then mapped: every change is in the file at once, a
// copy is the array's own.
TEST(FlashArray, OverItsFileKeepsEveryByteAndWritesChangesThrough) {
    Bytes bytes(200 * KiB + 100, 0xFF);
    bytes[5] = 0x00;
    bytes[200 * KiB + 99] = 0x42;  // in the partial last block; the blocks between stay erased
    const std::string path = testing::TempDir() + "flash-array-" + std::to_string(getpid()) + ".bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(sim::FlashArray(bytes).write_to(file));
    std::fclose(file);
    EXPECT_EQ(file_text(path), std::string(bytes.begin(), bytes.end()));

    sim::FlashArray mapped(std::shared_ptr<sim::SharedMapping>(sim::SharedMapping::open(path)));
    EXPECT_EQ(mapped.size(), bytes.size());
    EXPECT_EQ(mapped.bytes(), bytes);
    EXPECT_EQ(mapped.resident_bytes(), 0u);  // nothing read or changed yet

    sim::FlashArray copy = mapped;
    EXPECT_TRUE(mapped.program(70000, 0x0F));
    EXPECT_TRUE(mapped.erase(0, 64 * KiB));
    copy.set(70001, 0x00);
    bytes[70000] = 0x0F;
    bytes[5] = 0xFF;
    EXPECT_EQ(file_text(path), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(mapped.resident_bytes(), 128 * KiB);
    EXPECT_EQ(copy[70000], 0xFF);
    EXPECT_EQ(copy[5], 0x00);
    std::remove(path.c_str());
}

}  // namespace
