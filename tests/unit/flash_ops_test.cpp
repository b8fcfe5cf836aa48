// zarvik's flash read, verify, erase and program operations against the
// simulated flash: the transactions and pauses they send, their output, their
// results and what the flash holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/headstage.h"
#include "zarvik/flash_erase.h"
#include "zarvik/flash_read.h"
#include "zarvik/flash_write.h"
#include "zarvik/protection.h"
#include "zarvik/state.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Steps = std::vector<std::string>;

constexpr uint32_t kPage = 256;
constexpr uint64_t kMs = 1000;

// Bytes of at most 0x7F, so never an erased page; every 256th byte is seed.
Bytes pattern(size_t count, uint8_t seed) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t((i * 13 + seed) & 0x7F);
    return bytes;
}

std::string hex_bytes(Bytes::const_iterator from, Bytes::const_iterator to) {
    std::string text;
    for (auto b = from; b != to; ++b) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", *b);
        text += (text.empty() ? "" : " ") + std::string(pair);
    }
    return text;
}

// A transaction as one word: short ones in full; a long one as its opcode,
// the address of a page program or read, and the count of bytes behind.
std::string word(const Bytes& payload) {
    if (payload.size() <= 6) return hex_bytes(payload.begin(), payload.end());
    const size_t head = payload[0] == 0x02 || payload[0] == 0x03 ? 4 : 1;
    return hex_bytes(payload.begin(), payload.begin() + long(head)) + " +" + std::to_string(payload.size() - head);
}

// The transactions and pauses in order, a pause as "sleep <us>", a run of
// equal words as one word with " xN".
Steps steps(const std::vector<sim::Call>& calls) {
    Steps words;
    for (const sim::Call& c : calls) {
        if (c.op == "sleep_us") {
            words.push_back("sleep " + c.args.at(0));
            continue;
        }
        if (const auto payload = testing_support::spi_payload(c)) words.push_back(word(*payload));
    }
    Steps runs;
    for (size_t i = 0; i < words.size();) {
        size_t n = 1;
        while (i + n < words.size() && words[i + n] == words[i]) ++n;
        runs.push_back(n == 1 ? words[i] : words[i] + " x" + std::to_string(n));
        i += n;
    }
    return runs;
}

// The virtual times at which transactions beginning with these bytes were written.
std::vector<uint64_t> times_of(const std::vector<sim::Call>& calls, const Bytes& prefix) {
    std::vector<uint64_t> times;
    for (const sim::Call& c : calls)
        if (const auto p = testing_support::spi_payload(c))
            if (p->size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), p->begin()))
                times.push_back(c.t_us);
    return times;
}

Steps concat(std::initializer_list<Steps> parts) {
    Steps all;
    for (const Steps& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Steps times(int n, const Steps& group) {
    Steps all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), group.begin(), group.end());
    return all;
}

std::string repeat(int n, const std::string& line) {
    std::string all;
    for (int i = 0; i < n; ++i) all += line;
    return all;
}

// A case's name in the test list: the words of its description run together.
std::string test_name(const std::string& what) {
    std::string name;
    bool word_start = true;
    for (unsigned char ch : what) {
        if (!std::isalnum(ch)) {
            word_start = true;
            continue;
        }
        name += char(word_start ? std::toupper(ch) : ch);
        word_start = false;
    }
    return name;
}

// Cases with a description print as it.
template <typename Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(os << c.what) {
    return os << c.what;
}

template <typename Op>
std::string stdout_of(Op&& op) {
    testing::internal::CaptureStdout();
    op();
    return testing::internal::GetCapturedStdout();
}

const Steps kSstUnlock = {"06", "sleep 50000", "80", "sleep 50000", "50", "sleep 50000", "01 00", "sleep 50000"};
const std::string kWriteCheckError =
    "Error: SPI Write Check Status Register [0x03] mismatch (Wrong device or device not ready)..\n";
const std::string kStatusError = "Error: SPI Status Register [0x03] mismatch (Wrong device or device not ready)..\n";

class FlashOps : public testing_support::Headstage {
protected:
    void start_chip(const std::string& chip, const std::string& more = "") { start("flash " + chip + "\n" + more); }

    // Programs the simulated part directly, past zarvik and its transcript;
    // for page-program parts whose programs take no time.
    void preload(uint32_t page, const Bytes& bytes) {
        for (size_t done = 0; done < bytes.size(); done += kPage, ++page) {
            const uint32_t address = page * kPage;
            Bytes program{0x02, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
            program.insert(program.end(), bytes.begin() + long(done),
                           bytes.begin() + long(std::min(bytes.size(), done + kPage)));
            device().flash().transact({0x06}, device().now_us());
            device().flash().transact(program, device().now_us());
        }
    }

    Bytes flash_bytes(uint64_t page, size_t count) {
        Bytes bytes(count);
        for (size_t i = 0; i < count; ++i) bytes[i] = device().flash().image().at(page * kPage + i);
        return bytes;
    }
    uint8_t flash_byte(uint64_t page, size_t offset = 0) { return device().flash().image().at(page * kPage + offset); }
};

// ---- Spi_Read ----

struct ReadCase {
    const char* what;
    const char* pages;  // one letter a page from the start on: d data, b blank, o blank but one byte
    uint32_t result;
    size_t reads;
};

class ReadRuns : public FlashOps, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRuns, StopAtTheFirstBlankPageAfterCopyingIt) {
    const ReadCase& c = GetParam();
    start_chip("W25Q128", "timing page_program_us 0\n");
    const uint32_t start = 0x4001;
    const std::string pages = c.pages;
    for (size_t i = 0; i < pages.size(); ++i) {
        Bytes page(kPage, 0xFF);
        if (pages[i] == 'd') page = pattern(kPage, uint8_t(i + 1));
        if (pages[i] == 'o') page[kPage - 1] = 0xFE;
        preload(start + uint32_t(i), page);
    }
    Bytes dest(pages.size() * kPage + 1, 0x5A);
    const size_t mark = this->mark();
    uint32_t result = 0;
    EXPECT_EQ(stdout_of([&] { result = Spi_Read(dest.data(), uint32_t(pages.size()), start, 0); }), "");
    EXPECT_EQ(result, c.result);

    const auto sent = testing_support::spi_payloads(calls_since(mark));
    ASSERT_EQ(sent.size(), c.reads);
    for (size_t i = 0; i < c.reads; ++i) {
        Bytes read{0x03, 0x40, uint8_t(i + 1), 0x00};
        read.resize(4 + kPage, 0x00);
        EXPECT_EQ(sent[i], read) << "page " << i;
        EXPECT_EQ(Bytes(dest.begin() + long(i * kPage), dest.begin() + long((i + 1) * kPage)),
                  flash_bytes(start + i, kPage))
            << "page " << i;
    }
    // Pages after the blank one are neither read nor touched in memory.
    EXPECT_EQ(dest[c.reads * kPage], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Zarvik, ReadRuns,
                         ::testing::Values(ReadCase{"no pages: no transaction", "", 0, 0},
                                           ReadCase{"blank first page: result 0, its bytes copied", "b", 0, 1},
                                           ReadCase{"no blank page: every page counted", "ddd", 3, 3},
                                           ReadCase{"one byte other than 0xFF: not blank", "o", 1, 1},
                                           ReadCase{"blank page inside: the data after it is not read", "dbd", 1, 2},
                                           ReadCase{"blank last page", "ddb", 2, 3}),
                         [](const auto& info) { return test_name(info.param.what); });

struct DotCase {
    uint32_t start, pages;
    const char* out;
};

std::ostream& operator<<(std::ostream& os, const DotCase& c) { return os << c.pages << " pages from " << c.start; }

class ReadDots : public FlashOps, public ::testing::WithParamInterface<DotCase> {};

TEST_P(ReadDots, FollowEveryPageWhoseIndexIsAMultipleOf256) {
    const DotCase& c = GetParam();
    start_chip("W25Q128", "timing page_program_us 0\n");
    preload(0x4000, pattern(258 * kPage, 3));
    Bytes dest(size_t(c.pages) * kPage);
    EXPECT_EQ(stdout_of([&] { Spi_Read(dest.data(), c.pages, c.start, 1); }), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ReadDots,
    // clang-format off
                         ::testing::Values(DotCase{0x4000, 0, "Reading  :\nDone\n"},
                                           DotCase{0x4000, 1, "Reading  :\n.Done\n"},
                                           DotCase{0x4000, 256, "Reading  :\n.Done\n"},
                                           DotCase{0x4000, 257, "Reading  :\n..Done\n"},
                                           DotCase{0x4001, 255, "Reading  :\nDone\n"},
                                           DotCase{0x4001, 256, "Reading  :\n.Done\n"},
                      // clang-format on
                      // a blank page gets its dot before the read stops
                      DotCase{0x5000, 3, "Reading  :\n.Done\n"}));

// ---- Spi_Verify ----

struct VerifyCase {
    const char* what;
    size_t flash_bytes;  // pattern programmed from page 2048 on
    uint32_t length;     // the same pattern, compared
    int changed;         // offset of a byte changed in the data, or -1
    uint8_t verbose;
    uint8_t result;
    size_t reads;
    const char* out;
};

class Verify : public FlashOps, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(Verify, ComparesWholePagesAndThePartialLastPage) {
    const VerifyCase& c = GetParam();
    start_chip("W25Q128", "timing page_program_us 0\n");
    preload(2048, pattern(c.flash_bytes, 0x21));
    Bytes data = pattern(c.length, 0x21);
    if (c.changed >= 0) data[size_t(c.changed)] ^= 0x01;
    const size_t mark = this->mark();
    uint8_t result = 9;
    EXPECT_EQ(stdout_of([&] { result = Spi_Verify(data.data(), c.length, 2048, c.verbose); }), c.out);
    EXPECT_EQ(result, c.result);
    const auto sent = testing_support::spi_payloads(calls_since(mark));
    ASSERT_EQ(sent.size(), c.reads);
    for (size_t i = 0; i < c.reads; ++i) {
        Bytes read{0x03, 0x08, uint8_t(i), 0x00};
        read.resize(4 + kPage, 0x00);
        EXPECT_EQ(sent[i], read) << "page " << i;  // the partial page too is read in full
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, Verify,
    ::testing::Values(
        // clang-format off
        VerifyCase{"nothing to compare", 0, 0, -1, 1, 1, 0, "Verifying  :\nPass\n"},
        VerifyCase{"300 bytes: a page and 44 bytes of the next", 512, 300, -1, 1, 1, 2, "Verifying  :\n.Pass\n"},
        // clang-format on
        VerifyCase{"difference in the partial page: no error line", 512, 300, 299, 1, 0, 2,
                   "Verifying  :\n.Failed (@ Page: 2049)\n"},
        VerifyCase{"third page reads erased", 512, 768, -1, 1, 0, 3,
                   "Verifying  :\n.Error in Verify: first byte of data [0xFF] ..\nFailed (@ Page: 2050)\n"},
        VerifyCase{"difference at a page that gets a dot: error line, then the dot", 0, 256, -1, 1, 0, 1,
                   "Verifying  :\nError in Verify: first byte of data [0xFF] ..\n.Failed (@ Page: 2048)\n"},
        VerifyCase{"error line shows the page's first byte, later pages unread", 768, 768, 266, 1, 0, 2,
                   "Verifying  :\n.Error in Verify: first byte of data [0x21] ..\nFailed (@ Page: 2049)\n"},
        VerifyCase{"quiet: the error line alone", 512, 768, -1, 0, 0, 3,
                   "Error in Verify: first byte of data [0xFF] ..\n"},
        VerifyCase{"quiet difference in the partial page", 512, 300, 299, 0, 0, 2, ""},
        VerifyCase{"quiet pass", 512, 300, -1, 0, 1, 2, ""}),
    [](const auto& info) { return test_name(info.param.what); });

// ---- Spi_Write, page-program families ----

struct ProgramCase {
    uint32_t count, start;
    Steps steps;
    const char* out;
};

std::ostream& operator<<(std::ostream& os, const ProgramCase& c) { return os << c.count << " bytes at " << c.start; }

class PageProgram : public FlashOps, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(PageProgram, WholePagesThenThePartialOnePaddedWithZeros) {
    const ProgramCase& c = GetParam();
    start_chip("W25Q128");  // 700 us a page: ready at the third status read
    const Bytes data = pattern(c.count, 5);
    const size_t mark = this->mark();
    uint8_t result = 9;
    EXPECT_EQ(stdout_of([&] { result = Spi_Write(data.data(), c.count, c.start, 1); }), c.out);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(steps(calls_since(mark)), c.steps);

    const size_t pages = (c.count + kPage - 1) / kPage;
    Bytes expected(data);
    expected.resize(pages * kPage, 0x00);
    EXPECT_EQ(flash_bytes(c.start, pages * kPage), expected);
    EXPECT_EQ(flash_byte(c.start + pages), 0xFF);
    EXPECT_EQ(flash_byte(c.start - 1, kPage - 1), 0xFF);
}

const Steps kPage2048 = {"06", "02 08 00 00 +256", "05 00 x3"};
const Steps kPage2049 = {"06", "02 08 01 00 +256", "05 00 x3"};

INSTANTIATE_TEST_SUITE_P(
    Zarvik, PageProgram,
    ::testing::Values(ProgramCase{0, 2048, {}, "Programming :\nOk\n"},
                      // the partial page gets no dot
                      ProgramCase{1, 2048, kPage2048, "Programming :\nOk\n"},
                      ProgramCase{300, 2048, concat({kPage2048, kPage2049}), "Programming :\n.Ok\n"},
                      ProgramCase{512, 2048, concat({kPage2048, kPage2049}), "Programming :\n.Ok\n"},
                      ProgramCase{256, 2049, kPage2049, "Programming :\nOk\n"}));

struct PollCase {
    const char* what;
    std::string settings;
    uint32_t count;
    Steps steps;
    const char* out;
};

class ReadyPoll : public FlashOps, public ::testing::WithParamInterface<PollCase> {};

// A part that never finishes its program; where the first page passes, the
// first status read after it is answered short by the MCU and reads as 0x00.
TEST_P(ReadyPoll, ReadsBackToBackAndNamesThePageThatFailed) {
    const PollCase& c = GetParam();
    start("flash W25Q128\ntiming page_program_us never\n" + c.settings);
    ASSERT_EQ(device().mcu().frames(), 1u);  // the JEDEC ID read
    const Bytes data = pattern(c.count, 7);
    const size_t mark = this->mark();
    uint8_t result = 9;
    EXPECT_EQ(stdout_of([&] { result = Spi_Write(data.data(), c.count, 2048, 1); }), c.out);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(steps(calls_since(mark)), c.steps);
}

const Steps kStuck2049 = {"06", "02 08 01 00 +256"};

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ReadyPoll,
    ::testing::Values(PollCase{"whole page: 21 reads, nothing after",
                               "",
                               512,
                               {"06", "02 08 00 00 +256", "05 00 x21"},
                               "Programming :\n.Failed (@ Page: 2048)\n"},
                      PollCase{"partial page: 26 reads",
                               "",
                               1,
                               {"06", "02 08 00 00 +256", "05 00 x26"},
                               "Programming :\nFailed (@ Page: 2048)\n"},
                      PollCase{"second whole page", "spi_answer 4 1\n", 768,
                               concat({{"06", "02 08 00 00 +256", "05 00"}, kStuck2049, {"05 00 x21"}}),
                               "Programming :\nNot all bytes received!\n.Failed (@ Page: 2049)\n"},
                      PollCase{"partial page after a whole one", "spi_answer 4 1\n", 300,
                               concat({{"06", "02 08 00 00 +256", "05 00"}, kStuck2049, {"05 00 x26"}}),
                               "Programming :\nNot all bytes received!\n.Failed (@ Page: 2049)\n"}),
    [](const auto& info) { return test_name(info.param.what); });

// ---- Spi_Write, SST ----

struct SstCase {
    uint32_t count;
    std::vector<std::pair<uint32_t, uint32_t>> continuing;  // offset and data bytes of each later transaction
};

std::ostream& operator<<(std::ostream& os, const SstCase& c) { return os << c.count << " bytes"; }

class SstProgram : public FlashOps, public ::testing::WithParamInterface<SstCase> {};

TEST_P(SstProgram, SendsTheImageInAutoAddressIncrementTransactions) {
    const SstCase& c = GetParam();
    start_chip("SST25VF016B");
    const Bytes data = pattern(c.count, 9);
    const size_t mark = this->mark();
    uint8_t result = 9;
    EXPECT_EQ(stdout_of([&] { result = Spi_Write(data.data(), c.count, 2048, 1); }), "Programming :\n.Ok\n");
    EXPECT_EQ(result, 1);

    // A single byte is paired with 0xFF, which leaves the next flash byte as it is.
    std::vector<Bytes> expected = {{0x06},
                                   {0x80},
                                   {0x50},
                                   {0x01, 0x00},
                                   {0x06},
                                   {0x05, 0x00},
                                   {0xAD, 0x08, 0x00, 0x00, data[0], c.count > 1 ? data[1] : uint8_t(0xFF)},
                                   {0x05, 0x00}};
    for (const auto& [offset, length] : c.continuing) {
        Bytes t{0xAD};
        t.insert(t.end(), data.begin() + offset, data.begin() + offset + length);
        expected.push_back(t);
    }
    expected.push_back({0x04});
    expected.push_back({0x05, 0x00});
    EXPECT_EQ(testing_support::spi_payloads(calls_since(mark)), expected);
    const Steps s = steps(calls_since(mark));
    ASSERT_GE(s.size(), kSstUnlock.size() + 3);
    EXPECT_EQ(Steps(s.begin(), s.begin() + long(kSstUnlock.size() + 3)),
              concat({kSstUnlock, {"06", "sleep 50000", "05 00"}}));
    EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const std::string& w) { return w.rfind("sleep", 0) == 0; }), 5);

    EXPECT_EQ(flash_bytes(2048, c.count), data);
    EXPECT_EQ(flash_byte(2048, c.count), 0xFF);
    EXPECT_EQ(device().flash().status_register(), 0x00);  // unprotected by the unlock
}

INSTANTIATE_TEST_SUITE_P(Zarvik, SstProgram,
                         ::testing::Values(SstCase{1, {{1, 0}}}, SstCase{2, {{2, 0}}}, SstCase{3, {{2, 1}}},
                                           SstCase{255, {{2, 253}}}, SstCase{256, {{2, 254}, {256, 0}}},
                                           SstCase{300, {{2, 254}, {256, 44}}},
                                           SstCase{600, {{2, 254}, {256, 256}, {512, 88}}}),
                         [](const auto& info) { return "count" + std::to_string(info.param.count); });

TEST_F(FlashOps, SstDotsMarkEvery64KiBOfContinuingTransactions) {
    start_chip("SST25VF016B");
    const uint32_t count = 65536 + 256 + 1;
    const Bytes data = pattern(count, 11);
    const size_t mark = this->mark();
    EXPECT_EQ(stdout_of([&] { EXPECT_EQ(Spi_Write(data.data(), count, 2048, 1), 1); }), "Programming :\n..Ok\n");
    for (const Bytes& p : testing_support::spi_payloads(calls_since(mark))) EXPECT_LE(p.size(), 257u);
    EXPECT_EQ(flash_bytes(2048, count), data);
}

struct SstStopCase {
    uint32_t count;
    Steps after_checks;  // the transactions after the five failed write-enable checks
    std::string out;     // after the heading, the dot and the five check errors
    std::string quiet;
};

std::ostream& operator<<(std::ostream& os, const SstStopCase& c) { return os << c.count << " bytes"; }

class SstWithoutWriteEnable : public FlashOps, public ::testing::WithParamInterface<SstStopCase> {};

// A status write that never ends keeps the part busy: the write enable is
// ignored, every check fails, and no data reaches the array.
TEST_P(SstWithoutWriteEnable, NeverSendsMoreThan256DataBytesInOneTransaction) {
    const SstStopCase& c = GetParam();
    const Bytes data = pattern(c.count, 13);
    for (uint8_t verbose : {1, 0}) {
        SCOPED_TRACE(verbose);
        start_chip("SST25VF016B", "timing status_write_us never\n");
        const size_t mark = this->mark();
        uint8_t result = 9;
        const std::string out = stdout_of([&] { result = Spi_Write(data.data(), c.count, 2048, verbose); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, verbose ? "Programming :\n." + repeat(5, kWriteCheckError) + c.out : c.quiet);
        const Steps s = steps(calls_since(mark));
        const Steps head = concat({kSstUnlock,
                                   {"06", "sleep 50000"},
                                   times(5, {"05 00", "sleep 50000"}),
                                   {word({0xAD, 0x08, 0x00, 0x00, data[0], data[1]})},
                                   times(5, {"05 00", "sleep 50000"})});
        EXPECT_EQ(s, concat({head, c.after_checks}));
        for (const Bytes& p : testing_support::spi_payloads(calls_since(mark))) EXPECT_LE(p.size(), 257u);
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, SstWithoutWriteEnable,
    ::testing::Values(
        // Up to 512 bytes the rest still fits the final transaction.
        SstStopCase{512, concat({{"ad +254", "ad +256", "04"}, times(5, {"05 00", "sleep 50000"})}),
                    repeat(5, kStatusError) + "Failed (@ Page: 2049)\n", ""},
        SstStopCase{600,
                    {"ad +254", "04"},
                    "SST write not enabled: image bytes 256 to 599 not sent\nFailed (@ Page: 2049)\n",
                    "SST write not enabled: image bytes 256 to 599 not sent\n"}),
    [](const auto& info) { return "count" + std::to_string(info.param.count); });

// An AAI transaction that never ends: the final ready check fails and
// names the page that holds the last byte sent.
TEST_F(FlashOps, SstFinalReadyCheckNamesThePageOfTheLastByte) {
    const std::pair<uint32_t, int> rows[] = {{2, 2048}, {256, 2048}, {257, 2049}};
    for (const auto& [count, page] : rows) {
        SCOPED_TRACE(count);
        start_chip("SST25VF016B", "timing aai_us never\n");
        const Bytes data = pattern(count, 15);
        uint8_t result = 9;
        const std::string out = stdout_of([&] { result = Spi_Write(data.data(), count, 2048, 1); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, "Programming :\n." + repeat(5, kWriteCheckError) + repeat(5, kStatusError) +
                           "Failed (@ Page: " + std::to_string(page) + ")\n");
        TearDown();
    }
}

// ---- Spi_PartialErase ----

struct SectorCase {
    const char* what;
    const char* chip;
    uint32_t count, start;
    Steps steps;
    const char* out;
};

class PartialErase : public FlashOps, public ::testing::WithParamInterface<SectorCase> {};

TEST_P(PartialErase, ErasesTheSectorsThatBeginInTheRange) {
    const SectorCase& c = GetParam();
    start_chip(c.chip);
    const size_t mark = this->mark();
    uint8_t result = 9;
    EXPECT_EQ(stdout_of([&] { result = Spi_PartialErase(c.count, c.start, 1); }), c.out);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(steps(calls_since(mark)), c.steps);
}

// 150 ms a sector: busy at the read 50 ms after the command, ready a second later.
const Steps kW25qWait = {"sleep 50000", "05 00", "sleep 1000000", "05 00"};

INSTANTIATE_TEST_SUITE_P(
    Zarvik, PartialErase,
    ::testing::Values(
        // clang-format off
        SectorCase{"nothing to erase", "W25Q128", 0, 2048, {}, "Erasing    :\nOk\n"},
        SectorCase{"SST unlocks even for nothing", "SST25VF016B", 0, 2048, kSstUnlock, "Erasing    :\nOk\n"},
        // clang-format on
        SectorCase{"one byte: its whole sector", "W25Q128", 1, 2048, concat({{"06", "d8 08 00 00"}, kW25qWait}),
                   "Erasing    :\n.Ok\n"},
        SectorCase{"274 pages from 2048", "W25Q128", 274 * kPage, 2048,
                   concat({{"06", "d8 08 00 00"}, kW25qWait, {"06", "d8 09 00 00"}, kW25qWait}),
                   "Erasing    :\n..Ok\n"},
        SectorCase{"700 pages from 5: sector 0 left alone", "W25Q128", 700 * kPage, 5,
                   concat({{"06", "d8 01 00 00"}, kW25qWait, {"06", "d8 02 00 00"}, kW25qWait}),
                   "Erasing    :\n..Ok\n"},
        SectorCase{"SST: a paused and checked write enable", "SST25VF016B", kPage, 2048,
                   concat({kSstUnlock, {"06", "sleep 50000", "05 00", "d8 08 00 00", "sleep 50000", "05 00"}}),
                   "Erasing    :\n.Ok\n"}),
    [](const auto& info) { return test_name(info.param.what); });

TEST_F(FlashOps, PartialEraseLeavesASectorItBeginsInsideOfAndClearsOneItEndsIn) {
    start_chip("W25Q128", "timing page_program_us 0\n");
    const uint32_t marked[] = {5, 255, 256, 704, 705, 767, 768};
    for (uint32_t page : marked) preload(page, {0x00});
    EXPECT_EQ(stdout_of([&] { EXPECT_EQ(Spi_PartialErase(700 * kPage, 5, 0), 1); }), "");
    const uint8_t expected[] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (size_t i = 0; i < std::size(marked); ++i) EXPECT_EQ(flash_byte(marked[i]), expected[i]) << marked[i];
}

struct WaitCase {
    const char* chip;
    std::vector<uint64_t> reads_ms;  // status reads after the erase command
    uint64_t fails_ms;               // the operation returns
    const char* out;
};

std::ostream& operator<<(std::ostream& os, const WaitCase& c) { return os << c.chip; }

class EraseWait : public FlashOps, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(EraseWait, ReadsAt50msThenEverySecondUpToSectorErase) {
    const WaitCase& c = GetParam();
    start_chip(c.chip, "timing sector_erase_us never\n");
    const size_t mark = this->mark();
    uint8_t result = 9;
    EXPECT_EQ(stdout_of([&] { result = Spi_PartialErase(274 * kPage, 2048, 1); }), c.out);
    EXPECT_EQ(result, 0);
    const auto calls = calls_since(mark);
    const auto erases = times_of(calls, {0xD8});
    ASSERT_EQ(erases.size(), 1u);  // the failed sector ends the run
    const auto all_reads = times_of(calls, {0x05, 0x00});
    std::vector<uint64_t> after;
    for (uint64_t t : all_reads)
        if (t > erases[0]) after.push_back(t - erases[0]);
    ASSERT_EQ(after.size(), c.reads_ms.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(double(after[i]), double(c.reads_ms[i] * kMs), 2.0 * kMs);
    EXPECT_NEAR(double(device().now_us() - erases[0]), double(c.fails_ms * kMs), 2.0 * kMs);
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, EraseWait,
    ::testing::Values(WaitCase{"W25Q128",
                               {50, 1050, 2050, 3050},
                               4050,
                               // clang-format off
                                                    "Erasing    :\n.Failed Erasing Flash.\n"},
                                           WaitCase{"W25Q16", {50, 1050}, 2050, "Erasing    :\n.Failed Erasing Flash.\n"},
                      // clang-format on
                      WaitCase{"SST25VF016B", {50}, 1050, "Erasing    :\n.Failed Erasing SST Flash.\n"}),
    [](const auto& info) { return std::string(info.param.chip); });

// A status write that never ends: the write enable is ignored and every
// check fails, yet the erase command is sent, and its wait decides.
TEST_F(FlashOps, SstSectorEraseFollowsFailedWriteChecks) {
    start_chip("SST25VF016B", "timing status_write_us never\n");
    const size_t mark = this->mark();
    uint8_t result = 9;
    EXPECT_EQ(stdout_of([&] { result = Spi_PartialErase(kPage, 2048, 1); }),
              "Erasing    :\n" + repeat(5, kWriteCheckError) + ".Failed Erasing SST Flash.\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(steps(calls_since(mark)), concat({kSstUnlock,
                                                {"06", "sleep 50000"},
                                                times(5, {"05 00", "sleep 50000"}),
                                                {"d8 08 00 00", "sleep 50000", "05 00", "sleep 1000000"}}));
}

// ---- Spi_Erase ----

struct SubsectorCase {
    const char* what;
    std::string settings;
    uint32_t count, start;
    uint8_t verbose;
    Steps steps;
    const char* out;
    uint8_t result;
};

class SubsectorErase : public FlashOps, public ::testing::WithParamInterface<SubsectorCase> {};

TEST_P(SubsectorErase, ErasesAtEveryPageIndexAndFailsWhenAnyWaitFailed) {
    const SubsectorCase& c = GetParam();
    start(c.settings);
    const size_t mark = this->mark();
    uint8_t result = 9;
    EXPECT_EQ(stdout_of([&] { result = Spi_Erase(c.count, c.start, c.verbose); }), c.out);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(steps(calls_since(mark)), c.steps);
}

const Steps kQuickWait = {"sleep 50000", "05 00"};  // W25Q: 45 ms a subsector

INSTANTIATE_TEST_SUITE_P(
    Zarvik, SubsectorErase,
    ::testing::Values(
        SubsectorCase{"the settings subsector", "flash W25Q128\n", 1, 2032, 0,
                      concat({{"06", "20 07 f0 00"}, kQuickWait}), "", 1},
        // clang-format off
        SubsectorCase{"nothing", "flash W25Q128\n", 0, 2032, 1, {}, "Erasing    :\nOk\n", 1},
        SubsectorCase{"SST: nothing sent, no closing text", "flash SST25VF016B\n", 1, 2032, 1, {}, "Erasing    :\n", 1},
        // clang-format on
        SubsectorCase{"a dot after every erase", "flash W25Q128\n", 3, 2032, 1,
                      concat({{"06", "20 07 f0 00"},
                              kQuickWait,
                              {"06", "20 07 f1 00"},
                              kQuickWait,
                              {"06", "20 07 f2 00"},
                              kQuickWait}),
                      "Erasing    :\n...Ok\n", 1},
        // 2.5 s an erase, SectorErase 1: the first wait runs out; the second
        // command meets the busy part and is dropped, so its wait sees the
        // first erase end. The failure still counts.
        SubsectorCase{"the first of two waits fails", "flash W25Q16\ntiming subsector_erase_us 2500000\n", 2, 2048, 1,
                      concat({{"06", "20 08 00 00"}, kW25qWait, {"sleep 1000000", "06", "20 08 01 00"}, kW25qWait}),
                      "Erasing    :\n..Failed Erasing Flash.\n", 0}),
    [](const auto& info) { return test_name(info.param.what); });

TEST_F(FlashOps, SubsectorEraseClearsOnly4KiB) {
    start_chip("W25Q128", "timing page_program_us 0\n");
    for (uint32_t page : {2031, 2032, 2047, 2048}) preload(page, {0x00});
    EXPECT_EQ(Spi_Erase(1, 2032, 0), 1);
    EXPECT_EQ(flash_byte(2031), 0x00);
    EXPECT_EQ(flash_byte(2032), 0xFF);
    EXPECT_EQ(flash_byte(2047), 0xFF);
    EXPECT_EQ(flash_byte(2048), 0x00);
}

// ---- Addresses ----

// A flash takes an address past its end modulo its size, and three address
// bytes reach 16 MiB: an operation whose pages reach past either limit is
// refused with the limit it passes, before any transaction.
TEST_F(FlashOps, AddressesPastTheFlashOrBeyond16MiBAreRefusedBeforeAnyTransaction) {
    Bytes buffer(2 * kPage, 0x11);
    const std::string beyond_16m = "Flash address 0x10000ff is beyond the 16 MiB that 3-byte addresses reach\n";
    const std::string beyond_32m = "Flash address 0x1000000ff is beyond the end of the flash (33554432 bytes)\n";
    const std::string beyond_4m = "Flash address 0x4000ff is beyond the end of the flash (4194304 bytes)\n";
    const struct {
        const char* what;
        const char* chip;
        std::function<int()> run;
        std::string out;
    } rows[] = {
        // N25Q256: 32 MiB, of which three address bytes reach half.
        {"read across 16 MiB", "N25Q256", [&] { return int(Spi_Read(buffer.data(), 2, 65535, 1)); }, beyond_16m},
        {"verify across 16 MiB", "N25Q256", [&] { return int(Spi_Verify(buffer.data(), 257, 65535, 1)); }, beyond_16m},
        {"partial erase at 16 MiB", "N25Q256", [&] { return int(Spi_PartialErase(1, 65536, 1)); }, beyond_16m},
        {"partial page at 16 MiB", "N25Q256", [&] { return int(Spi_Write(buffer.data(), 1, 65536, 1)); }, beyond_16m},
        // 2^24 pages of 256 bytes: 2^32, which a 32-bit product wraps to 0
        {"write at 4 GiB", "N25Q256", [&] { return int(Spi_Write(buffer.data(), 256, 0x01000000, 1)); }, beyond_32m},
        {"subsector erase at 4 GiB", "N25Q256", [&] { return int(Spi_Erase(1, 0x01000000, 1)); }, beyond_32m},
        {"read whose end wraps 32 bits", "N25Q256", [&] { return int(Spi_Read(buffer.data(), 2, 0xFFFFFFFF, 0)); },
         "Flash address 0x100000000ff is beyond the end of the flash (33554432 bytes)\n"},
        // N25Q032: 4 MiB, 16384 pages, which the large layout's pages lie beyond.
        {"read across the end", "N25Q032", [&] { return int(Spi_Read(buffer.data(), 2, 16383, 1)); }, beyond_4m},
        {"verify across the end", "N25Q032", [&] { return int(Spi_Verify(buffer.data(), 257, 16383, 1)); }, beyond_4m},
        {"partial erase at the end", "N25Q032", [&] { return int(Spi_PartialErase(1, 16384, 1)); },
         "Flash address 0x4000ff is beyond the end of the flash (4194304 bytes)\n"},
        {"write across the end", "N25Q032", [&] { return int(Spi_Write(buffer.data(), 257, 16383, 1)); }, beyond_4m},
        {"identity page", "N25Q032", [&] { return int(Spi_Read(buffer.data(), 1, 24975, 0)); },
         "Flash address 0x618fff is beyond the end of the flash (4194304 bytes)\n"},
        {"settings subsector", "N25Q032", [&] { return int(Spi_Erase(1, 24976, 0)); },
         "Flash address 0x6190ff is beyond the end of the flash (4194304 bytes)\n"},
        {"SST settings subsector", "SST25VF032B", [&] { return int(Spi_Erase(1, 24976, 0)); },
         "Flash address 0x6190ff is beyond the end of the flash (4194304 bytes)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        start_chip(row.chip);
        const size_t mark = this->mark();
        int result = 9;
        EXPECT_EQ(stdout_of([&] { result = row.run(); }), row.out);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(testing_support::spi_payloads(calls_since(mark)).empty());
        EXPECT_FALSE(device().flash().modified());
    }
    EXPECT_EQ(buffer, Bytes(2 * kPage, 0x11));
}

TEST_F(FlashOps, TheLastPageBeforeEitherLimitIsStillReached) {
    for (const auto& [chip, last] : {std::pair{"N25Q256", 65535u}, std::pair{"N25Q032", 16383u}}) {
        SCOPED_TRACE(chip);
        start_chip(chip);
        Bytes buffer(kPage);
        const size_t mark = this->mark();
        EXPECT_EQ(Spi_Read(buffer.data(), 1, last, 0), 0u);  // erased
        EXPECT_EQ(Spi_Erase(1, last, 0), 1);
        const std::string address = last == 65535 ? "ff ff 00" : "3f ff 00";
        EXPECT_EQ(steps(calls_since(mark)), (Steps{"03 " + address + " +256", "06", "20 " + address, "sleep 50000",
                                                   "05 00", "sleep 1000000", "05 00"}));
    }
}

// ---- Register writes ----

// A status or function register write keeps the flash busy for up to 15 ms
// and it ignores every command but a status read meanwhile: the lock and
// unlock read the status every millisecond until it is done.
TEST_F(FlashOps, LockAndUnlockWaitForTheirRegisterWritesQuietly) {
    struct Case {
        const char* chip;
        uint8_t (*run)();
        std::string out;
        Steps writes;      // up to the last register write
        uint64_t busy_us;  // of that write, the catalogue's typical figure
        uint8_t status = 0x00;
    };
    const Case cases[] = {
        {"W25Q128",
         unprotect_lower,
         "Unprotecting lower part of the flash.\n",
         {"05 00", "06", "01 00"},
         10 * kMs,
         0x34},
        {"W25Q128", protect_lower, "Protecting lower part of the flash.\n", {"05 00", "06", "01 34"}, 10 * kMs},
        {"N25Q128", protect_lower, "Protecting lower part of the flash.\n", {"05 00", "06", "01 3c"}, 1300},
        {"IS25LP128",
         protect_lower,
         "Protecting lower part of the flash.\n",
         // the function register's wait, its last read followed by the lock's status test
         {"48 00", "06", "42 02", "05 00", "sleep 1000", "05 00", "sleep 1000", "05 00 x2", "06", "01 1c"},
         2 * kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        start_chip(c.chip);
        device().flash().set_status_register(c.status);
        const size_t mark = this->mark();
        EXPECT_EQ(stdout_of(c.run), c.out);
        const std::vector<sim::Call> calls = calls_since(mark);
        const Steps s = steps(calls);
        ASSERT_GT(s.size(), c.writes.size());
        EXPECT_EQ(Steps(s.begin(), s.begin() + long(c.writes.size())), c.writes);
        // Then status reads 1 ms apart, the last one the first to see the write done.
        const Steps wait(s.begin() + long(c.writes.size()), s.end());
        EXPECT_EQ(wait, concat({times(int(wait.size() / 2), {"05 00", "sleep 1000"}), {"05 00"}}));
        const uint64_t written = times_of(calls, {0x01}).back();
        const std::vector<uint64_t> reads = times_of(calls, {0x05});
        EXPECT_GE(reads.back(), written + c.busy_us);
        EXPECT_LT(reads[reads.size() - 2], written + c.busy_us);
        EXPECT_FALSE(device().flash().busy(reads.back()));
    }
}

// A write that never ends: after 100 ms of reads the lock goes on as before.
// By the clock: each read is a 250 us round trip, then 1 ms, so the 81st
// read is the first to end 100 ms or more after the wait began.
TEST_F(FlashOps, RegisterWriteWaitGivesUpAfter100Ms) {
    start_chip("W25Q128", "timing status_write_us never\n");
    const size_t mark = this->mark();
    EXPECT_EQ(stdout_of([] { protect_lower(); }), "Protecting lower part of the flash.\n");
    EXPECT_EQ(steps(calls_since(mark)),
              concat({{"05 00", "06", "01 34"}, times(80, {"05 00", "sleep 1000"}), {"05 00"}}));
}

// ---- Round trip ----

class RoundTrip : public FlashOps, public ::testing::WithParamInterface<const char*> {};

// Twice over the same place, so the second image verifies only if the erase
// before it cleared the first.
TEST_P(RoundTrip, EraseWriteVerifyReadGiveTheImageBack) {
    start_chip(GetParam());
    const bool sst = FlashType == FLASH_SST;
    const uint32_t count = 12 * kPage + 44, start = 512, pages = 13;
    for (uint8_t seed : {1, 2}) {
        SCOPED_TRACE(seed);
        const Bytes data = pattern(count, seed);
        EXPECT_EQ(stdout_of([&] { EXPECT_EQ(Spi_PartialErase(count, start, 1), 1); }), "Erasing    :\n.Ok\n");
        EXPECT_EQ(stdout_of([&] { EXPECT_EQ(Spi_Write(data.data(), count, start, 1), 1); }), "Programming :\n.Ok\n");
        EXPECT_EQ(stdout_of([&] { EXPECT_EQ(Spi_Verify(data.data(), count, start, 1), 1); }), "Verifying  :\n.Pass\n");
        Bytes read((pages + 1) * kPage);
        EXPECT_EQ(Spi_Read(read.data(), pages + 1, start, 0), pages);
        Bytes expected = data;
        expected.resize(pages * kPage, sst ? 0xFF : 0x00);  // SST writes the image alone
        expected.resize((pages + 1) * kPage, 0xFF);
        EXPECT_EQ(read, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Zarvik, RoundTrip,
                         ::testing::Values("IS25LP128", "IS25WP064", "N25Q128", "N25Q256", "W25Q128", "W25Q16",
                                           "W25X40", "SST25VF016B", "SST25VF040B"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
