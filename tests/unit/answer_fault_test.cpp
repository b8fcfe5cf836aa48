// Telling a lost answer from a short one among the answers of one write:
// undriven bytes (0xFF) where the flash drives nothing, status bytes
// elsewhere in a status read.
#include <gtest/gtest.h>

#include <vector>

#include "zarvik/answer_fault.h"

namespace {

using Bytes = std::vector<uint8_t>;

Arrived arrived(const Bytes& b) { return {b.data(), 0, b.data(), static_cast<uint32_t>(b.size())}; }

const AnswerShape kStatusRead = {2, true}, kWriteEnable = {1, false}, kErase = {4, false};

TEST(AnswerFault, WholeAnswersFitOnlyWhereTheirBytesFallAsSent) {
    const std::vector<AnswerShape> shapes = {kStatusRead, kWriteEnable, kStatusRead};
    EXPECT_TRUE(answers_fit(shapes, arrived({0xFF, 0x03, 0xFF, 0xFF, 0x02})));
    // The count is whole, but a status byte sits where an undriven one belongs.
    EXPECT_FALSE(answers_fit(shapes, arrived({0xFF, 0xFF, 0x03, 0xFF, 0x02})));
    // A status register that reads 0xFF fits no status read.
    EXPECT_FALSE(answers_fit(shapes, arrived({0xFF, 0xFF, 0xFF, 0xFF, 0x02})));
}

TEST(AnswerFault, TheFaultThatExplainsTheBytesIsTold) {
    const struct {
        const char* what;
        std::vector<AnswerShape> shapes;
        Bytes came;
        AnswerFault fault;
        size_t frame;
    } cases[] = {
        {"the write enable lost",
         {kStatusRead, kWriteEnable, kStatusRead},
         {0xFF, 0x03, 0xFF, 0x02},
         AnswerFault::Lost,
         1},
        {"the first status read a byte short",
         {kStatusRead, kWriteEnable, kStatusRead},
         {0xFF, 0xFF, 0xFF, 0x02},
         AnswerFault::Short,
         0},
        {"the first status read lost",
         {kStatusRead, kWriteEnable, kStatusRead},
         {0xFF, 0xFF, 0x02},
         AnswerFault::Lost,
         0},
        {"the last status read a byte short",
         {kStatusRead, kWriteEnable, kStatusRead},
         {0xFF, 0x03, 0xFF, 0xFF},
         AnswerFault::Short,
         2},
        // Undriven bytes alone cannot tell them apart: never told as passed.
        {"a lost write enable or an erase a byte short",
         {kWriteEnable, kErase},
         {0xFF, 0xFF, 0xFF, 0xFF},
         AnswerFault::Short,
         0},
        {"bytes that no single fault explains", {kStatusRead, kStatusRead}, {0x03, 0xFF}, AnswerFault::Short, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FaultSeen seen = which_fault(c.shapes, arrived(c.came));
        EXPECT_EQ(seen.fault, c.fault);
        EXPECT_EQ(seen.frame, c.frame);
    }
}

}  // namespace
