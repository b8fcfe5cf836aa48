// Several SPI transactions in one write, their answers collected later: the
// frames as the MCU receives them, each answer in the place its transaction
// named, short and dropped answers, and answers given up that turn up later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/headstage.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kIdentityPage = 24975;  // of a 16 MiB flash; model 1042 (0x0412) in bytes 252-253
constexpr uint32_t kReadBytes = 4 + 256;

Bytes read_command(uint32_t page) {
    Bytes command(kReadBytes, 0x00);
    const uint32_t address = page * 256;
    command[0] = 0x03;
    command[1] = uint8_t(address >> 16);
    command[2] = uint8_t(address >> 8);
    command[3] = uint8_t(address);
    return command;
}

std::vector<sim::Call> calls_of(const std::vector<sim::Call>& calls, const std::string& op) {
    std::vector<sim::Call> found;
    for (const sim::Call& c : calls)
        if (c.op == op) found.push_back(c);
    return found;
}

class SpiList : public testing_support::Headstage {
protected:
    // A settings line whose FT_Read count K is the next read after the start.
    std::string next_read(const std::string& what) {
        start("");
        const size_t reads = calls_of(calls_since(0), "FT_Read").size();
        return "read_limit " + std::to_string(reads + 1) + " " + what + "\n";
    }

    const Bytes status_read = {0x05, 0x00};
    const Bytes write_enable = {0x06};
    const Bytes jedec_read = {0x9F, 0x00, 0x00, 0x00};
    const Bytes page_read = read_command(kIdentityPage);
};

TEST_F(SpiList, FramesGoBackToBackInOneWriteAndEachAnswerToItsPlace) {
    start("");
    Bytes status(2, 0xAA), jedec(4, 0xAA), page(kReadBytes, 0xAA);
    const SpiTransaction list[] = {
        {status_read.data(), 2, status.data()},
        {write_enable.data(), 1, nullptr},  // its answer goes nowhere, the next ones still to theirs
        {jedec_read.data(), 4, jedec.data()},
        {page_read.data(), kReadBytes, page.data()},
    };
    const size_t from = mark();
    spi_submit(list, 4);
    EXPECT_EQ(spi_owed_answers(), 4u);
    EXPECT_EQ(spi_collect(3), 7u);
    EXPECT_EQ(spi_owed_answers(), 1u);
    EXPECT_EQ(spi_collect(5), kReadBytes);  // at most what is owed
    EXPECT_EQ(spi_owed_answers(), 0u);
    EXPECT_EQ(spi_collect(1), 0u);  // nothing owed: no read

    const auto calls = calls_since(from);
    const auto writes = calls_of(calls, "FT_Write");
    ASSERT_EQ(writes.size(), 1u);
    Bytes frames;
    for (const Bytes& payload : {status_read, write_enable, jedec_read, page_read}) {
        for (uint8_t b : {uint8_t{0x59}, uint8_t{0xA6}, uint8_t(payload.size() >> 8), uint8_t(payload.size())})
            frames.push_back(b);
        for (uint8_t b : payload) frames.push_back(b);
    }
    EXPECT_EQ(writes[0].data, frames);
    EXPECT_EQ(frames.size(), 4 * 4 + 2 + 1 + 4 + kReadBytes);
    const auto reads = calls_of(calls, "FT_Read");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].args.at(0), "7");
    EXPECT_EQ(reads[1].args.at(0), "260");

    EXPECT_EQ(status, (Bytes{0xFF, 0x00}));  // the W25Q drives 0xFF during the opcode
    EXPECT_EQ(jedec, (Bytes{0xFF, 0xEF, 0x40, 0x18}));
    EXPECT_EQ(page[4 + 252], 0x12);
    EXPECT_EQ(page[4 + 253], 0x04);
}

TEST_F(SpiList, AnAnswerThatComesShortStaysOwedForItsRest) {
    start(next_read("5"));
    Bytes jedec(4, 0xAA), page(kReadBytes, 0xAA), status(2, 0xAA);
    const SpiTransaction list[] = {{jedec_read.data(), 4, jedec.data()},
                                   {page_read.data(), kReadBytes, page.data()},
                                   {status_read.data(), 2, status.data()}};
    spi_submit(list, 3);
    EXPECT_EQ(spi_collect(3), 5u);  // the JEDEC ID and the page's first byte
    EXPECT_EQ(spi_owed_answers(), 2u);
    EXPECT_EQ(jedec, (Bytes{0xFF, 0xEF, 0x40, 0x18}));
    EXPECT_EQ(page[1], 0xAA);  // not come yet
    EXPECT_EQ(spi_collect(2), kReadBytes - 1 + 2);
    EXPECT_EQ(spi_owed_answers(), 0u);
    EXPECT_EQ(page[1], 0xFF);  // driven during the address
    EXPECT_EQ(page[4 + 252], 0x12);
    EXPECT_EQ(page[4 + 253], 0x04);
    EXPECT_EQ(status, (Bytes{0xFF, 0x00}));
    EXPECT_EQ(spi_late, 0u);
}

TEST_F(SpiList, DroppedAnswersTouchNoPlaceAndLeaveNothingOwed) {
    start("");
    Bytes page(kReadBytes, 0xAA), jedec(4, 0xAA);
    const SpiTransaction list[] = {{page_read.data(), kReadBytes, page.data()}};
    spi_submit(list, 1);
    EXPECT_EQ(spi_collect(1, SpiAnswers::Dropped), kReadBytes);
    EXPECT_EQ(page, Bytes(kReadBytes, 0xAA));
    EXPECT_EQ(spi_owed_answers(), 0u);
    EXPECT_EQ(spi_late, 0u);
    // The next transaction gets its own answer.
    Spi_Command(jedec_read.data(), jedec.data(), 4);
    EXPECT_EQ(jedec, (Bytes{0xFF, 0xEF, 0x40, 0x18}));
}

using SpiListDeathTest = SpiList;

// Dropped answers that did not come within the read time-out are given up;
// when they turn up, the next transaction stops the run rather than take
// them for its own.
TEST_F(SpiListDeathTest, GivenUpAnswersThatTurnUpLaterEndTheRun) {
    const auto run = [this] {
        start(next_read("100"));
        Bytes page(kReadBytes);
        const SpiTransaction read = {page_read.data(), kReadBytes, page.data()};
        spi_submit(&read, 1);
        if (spi_collect(1, SpiAnswers::Dropped) != 100 || spi_late != kReadBytes - 100) std::_Exit(2);
        Bytes status(2);
        Spi_Command(status_read.data(), status.data(), 2);
        std::_Exit(3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "the replies are out of step");
}

}  // namespace
