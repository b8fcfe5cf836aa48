// zarvik's actions end to end against the simulated headstage: exact output,
// exit status, the SPI commands sent, and the flash image afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/sim_dir.h"
#include "tests/support/spi_frames.h"
#include "tools/bitgen.h"

using testing_support::SimDir;

namespace {

const std::string kStart =
    "zarvik v2.9\n"
    "Sending headstage programming command... \n\n"
    "Waiting for headstage...\n"
    "Headstage detected\n";
const std::string kW25Q128 = "Found Winbond Flash (Pages=65536, Page Size=256 bytes, 134217728 bits).\n";
const std::string kN25Q128 = "Found Numonyx/Micron Flash (Pages=65536, Page Size=256 bytes, 134217728 bits).\n";

using Bytes = std::vector<uint8_t>;

// Another code than the one the programs were built with.
const std::string kWrongCode = std::to_string(std::stol(ZARVIK_ACCESS_CODE) ^ 1);

// The SPI payloads a run sent after Reset Enable, the JEDEC ID and the ready test.
std::vector<Bytes> flow_payloads(const sim::Transcript& t) {
    const std::vector<Bytes> out = testing_support::spi_payloads(t.calls());
    return out.size() >= 3 ? std::vector<Bytes>(out.begin() + 3, out.end()) : out;
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes read_bytes(const std::string& path) {
    std::string s = testing_support::read_file(path);
    return {s.begin(), s.end()};
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// A .bit file with `size` bytes of configuration data in the directory.
std::string bitfile(const SimDir& dir, uint32_t size, uint32_t seed = 1, const std::string& name = "design.bit") {
    std::string path = dir.path() + "/" + name;
    write_bytes(path, bitgen::sample_file(bitgen::config_data(size, seed)));
    return path;
}

Bytes config(uint32_t size, uint32_t seed = 1) {
    std::string d = bitgen::config_data(size, seed);
    return {d.begin(), d.end()};
}

TEST(ZarvikProgram, FileProblemsFailTheRunAfterTheirMessage) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "FILE" stands for a 1000-byte bit file, DIR for its directory
        std::string out, err;
        bool piped = false;  // the file comes as standard input
    };
    const Case cases[] = {
        {"missing_file",
         {"-p", "/nonexistent/x.bit"},
         "",
         "Cannot open file\n/nonexistent/x.bit: No such file or directory\n"},
        {"directory", {"-v", "DIR"}, "", "DIR: Is a directory\n"},
        {"pipe", {"-v", "/dev/stdin"}, "", "/dev/stdin: Illegal seek\n", true},
        {"too_big_offset", {"-p", "FILE", "-o", "65535"}, "Bit file does not fit into Flash memory.\n", ""},
        {"huge_offset", {"-v", "FILE", "-o", "2147483647"}, "Bit file does not fit into Flash memory.\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDir dir;
        std::string file = bitfile(dir, 1000);
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(a == "FILE" ? file : a == "DIR" ? dir.path() : a);
        auto r = dir.run(ZARVIK_SIM, args, c.piped ? testing_support::read_file(file) : "");
        EXPECT_EQ(r.out, kStart + kW25Q128 + c.out);
        std::string err = c.err;
        if (err.rfind("DIR", 0) == 0) err.replace(0, 3, dir.path());
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(flow_payloads(dir.transcript()).empty());
    }
}

// "FILE" in arguments and output stands for the path of the run's .bit file.
std::string with_file(std::string text, const std::string& file) {
    for (size_t at = text.find("FILE"); at != std::string::npos; at = text.find("FILE", at + file.size()))
        text.replace(at, 4, file);
    return text;
}

struct ProgramRun {
    const char* name;
    std::string settings;
    uint32_t size;  // bytes of configuration data in FILE
    std::vector<std::string> args;
    std::string input;
    std::string out;  // after the handshake
    int status;
    int64_t programmed_at;              // flash address of the data; -1: nothing is sent after the ready test
    const char* regs = nullptr;         // how flash.regs begins afterwards, if it matters
    std::vector<Bytes> sent_head = {};  // the first SPI commands after the ready test
    std::vector<Bytes> sent_tail = {};  // the last ones
};

class ZarvikProgram : public ::testing::TestWithParam<ProgramRun> {};

TEST_P(ZarvikProgram, ErasesWritesVerifiesAndLocksAfterAnyConfirmation) {
    const ProgramRun& c = GetParam();
    SimDir dir;
    dir.configure(c.settings);
    const std::string file = bitfile(dir, c.size);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(with_file(a, file));
    auto r = dir.run(ZARVIK_SIM, args, c.input);
    EXPECT_EQ(r.out, kStart + with_file(c.out, file));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    const std::vector<Bytes> sent = flow_payloads(dir.transcript());
    if (c.programmed_at < 0) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_GE(sent.size(), c.sent_head.size() + c.sent_tail.size());
    EXPECT_EQ(std::vector<Bytes>(sent.begin(), sent.begin() + long(c.sent_head.size())), c.sent_head);
    EXPECT_EQ(std::vector<Bytes>(sent.end() - long(c.sent_tail.size()), sent.end()), c.sent_tail);

    // The data, the last partial page filled with 0x00, the rest of the erased sectors left erased.
    const Bytes image = dir.image();
    const Bytes data = config(c.size);
    const size_t from = size_t(c.programmed_at), end = from + data.size();
    const size_t page_end = (end + 255) / 256 * 256, sector_end = (end + 0xFFFF) / 0x10000 * 0x10000;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + long(from)));
    for (size_t i = end; i < page_end; ++i) ASSERT_EQ(image[i], 0x00) << i;
    for (size_t i = page_end; i < sector_end; ++i) ASSERT_EQ(image[i], 0xFF) << i;
    if (c.regs) {
        EXPECT_EQ(testing_support::read_file(dir.path() + "/flash.regs").substr(0, 9), c.regs);
    }
}

const std::string kAtDefault = "\nProgramming External Flash Memory with \"FILE\" at flash address 0x400000.\n";
const std::string kAtZero =
    "\nProgramming External Flash Memory with \"FILE\" at flash address 0x000000.\n"
    "\nOverwriting programming bitfile\nContinue? (yes or no) ";
const std::string kOnePage = "Erasing    :\n.Ok\nProgramming :\n.Ok\nVerifying  :\n.Pass\n";
const std::string kLocks = "Protecting lower part of the flash.\n";

ProgramRun confirmation(const char* name, std::string input, bool programs) {
    if (!programs)
        return {name, "", 600, {"-p", "FILE", "-o", "0"}, input, kW25Q128 + kAtZero + "Aborting...\n", 1, -1};
    return {name, "", 600, {"-p", "FILE", "-o", "0"}, input, kW25Q128 + kAtZero + kOnePage + kLocks, 0, 0, "status 34"};
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikProgram,
    ::testing::Values(ProgramRun{"default_start_page",
                                 "",
                                 200000,
                                 {"-p", "FILE"},
                                 "",
                                 kW25Q128 + kAtDefault +
                                     "Erasing    :\n....Ok\nProgramming :\n....Ok\nVerifying  :\n....Pass\n" + kLocks,
                                 0,
                                 0x400000,
                                 "status 34"},
                      // Page 0 overwrites what lets the headstage start: only a "yes" goes on.
                      confirmation("yes", "yes\n", true), confirmation("yes_after_blanks", "  \n yes", true),
                      confirmation("no", "no\n", false), confirmation("upper_case_yes", "YES\n", false),
                      confirmation("longer_word", "yess\n", false), confirmation("no_answer", "", false),
                      confirmation("word_longer_than_ten", "yesyesyesyes\n", false),
                      // Locked first by -l, unlocked for page 0 after the answer, locked again at the end.
                      ProgramRun{
                          "n25q_locked_around_the_confirmation",
                          "flash N25Q128\n",
                          300,
                          {"-l", "-p", "FILE", "-o", "0"},
                          "yes\n",
                          kN25Q128 + kLocks + kAtZero + "Unprotecting lower part of the flash.\n" + kOnePage + kLocks,
                          0,
                          0,
                          "status 3c",
                          // Each status write keeps the N25Q busy for 1.3 ms: the wait reads the status
                          // twice, 1 ms apart, before the next command goes out.
                          {{0x05, 0x00},
                           {0x06},
                           {0x01, 0x3C},
                           {0x05, 0x00},
                           {0x05, 0x00},
                           {0x05, 0x00},
                           {0x06},
                           {0x01, 0x00},
                           {0x05, 0x00},
                           {0x05, 0x00}},
                          {{0x06}, {0x01, 0x3C}, {0x05, 0x00}, {0x05, 0x00}}},
                      // -u keeps the flash unlocked after a verified programming run.
                      ProgramRun{"unlocked_with_u",
                                 "",
                                 600,
                                 {"-p", "FILE", "-u"},
                                 "",
                                 kW25Q128 + kAtDefault + kOnePage,
                                 0,
                                 0x400000,
                                 "status 0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Failure {
    const char* name;
    std::string settings;
    const char* failed;  // the operation's failure text
};

class ZarvikProgramFailure : public ::testing::TestWithParam<Failure> {};

// The flash starts filled with 0x00, so an erase that does nothing shows.
TEST_P(ZarvikProgramFailure, NeverLocksAfterAFailedRun) {
    const Failure& c = GetParam();
    SimDir dir;
    dir.configure(c.settings);
    dir.write_image(Bytes(16 << 20, 0x00));
    const std::string file = bitfile(dir, 600);
    auto r = dir.run(ZARVIK_SIM, {"-p", file});
    EXPECT_NE(r.out.find(c.failed), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Protecting"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testing_support::read_file(dir.path() + "/flash.regs"), "status 0\nfunction 0\n");
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(dir.transcript()));
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikProgramFailure,
    ::testing::Values(Failure{"erase_never_ends", "timing sector_erase_us never\n", "Failed Erasing Flash."},
                      Failure{"erase_does_nothing", "flash_fault erase_ignored 1\n", "Failed (@ Page: 16384)"},
                      Failure{"page_not_programmed", "flash_fault program_ignored 2\n", "Failed (@ Page: 16385)"},
                      Failure{"latch_not_set", "flash_fault latch_ignored 3\n", "Failed (@ Page: 16385)"},
                      Failure{"program_never_ends", "flash_fault stuck_busy 3\n", "Failed (@ Page: 16385)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run goes on past short answers and may print Ok, Pass and the lock
// line; its last line, on standard error, says why it still failed. Frames
// 3 and 5 are the ready test and the first sector erase in either schedule:
// a status byte that did not arrive reads as ready, and the flash saw the
// whole erase.
TEST(ZarvikProgram, RunThatLookedFineAfterShortAnswersSaysWhyItFailed) {
    const std::string kWhy = " came short (\"Not all bytes received!\"): the run failed\n";
    struct Case {
        std::string settings, err;
    };
    for (const Case& c : {Case{"spi_answer 3 1\n", "1 SPI answer" + kWhy},
                          Case{"spi_answer 3 1\nspi_answer 5 1\n", "2 SPI answers" + kWhy}}) {
        SCOPED_TRACE(c.settings);
        SimDir dir;
        dir.configure(c.settings);
        auto r = dir.run(ZARVIK_SIM, {"-p", bitfile(dir, 2000)});
        EXPECT_NE(r.out.find("Pass\nProtecting lower part of the flash.\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
}

// A frame answered short while pages are being programmed: on the fast
// schedule the bytes it lacks are made up from the answers behind it, and
// the shortfall shows only at a later read. Either schedule tells it and fails.
TEST(ZarvikProgram, AShortAnswerWhileProgrammingIsToldAndFailsTheRun) {
    SimDir dir;
    dir.configure("spi_answer 400 1\n");
    auto r = dir.run(ZARVIK_SIM, {"-p", bitfile(dir, 300000)});
    EXPECT_NE(r.out.find("Not all bytes received!\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(" came short (\"Not all bytes received!\"): the run failed\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
}

TEST(ZarvikVerify, MismatchIsReportedAndFailsTheRun) {
    SimDir dir;
    std::string file = bitfile(dir, 1000);
    auto r = dir.run(ZARVIK_SIM, {"-v", file, "-m"});
    EXPECT_EQ(r.out, kStart + kW25Q128 + "Model: 1042\nSerial: 7\n\nVerifying External Flash Memory with \"" + file +
                         "\" at flash address 0x400000.\nVerifying  :\n"
                         "Error in Verify: first byte of data [0xFF] ..\n.Failed (@ Page: 16384)\n");
    EXPECT_EQ(r.status, 1);
}

struct Protection {
    const char* name;
    const char* chip;
    const char* option;
    uint8_t status_before;    // stored status register
    uint8_t function_before;  // ISSI function register
    std::string out;          // after identification
    std::vector<Bytes> sent;  // SPI commands after the ready test
};

class ZarvikProtection : public ::testing::TestWithParam<Protection> {};

// Register writes finish at once here, so each is followed by the one status
// read that sees it done; the wait itself has its own tests.
TEST_P(ZarvikProtection, LockAndUnlockWriteOnlyWhatDiffers) {
    const Protection& c = GetParam();
    SimDir dir;
    dir.configure(std::string("flash ") + c.chip + "\ntiming status_write_us 0\n");
    char regs[64];
    std::snprintf(regs, sizeof regs, "status %x\nfunction %x\n", c.status_before, c.function_before);
    std::ofstream(dir.path() + "/flash.regs") << regs;
    auto r = dir.run(ZARVIK_SIM, {c.option});
    EXPECT_EQ(r.status, 0);
    ASSERT_GT(r.out.size(), kStart.size());
    std::string tail = r.out.substr(r.out.find(").\n") + 3);
    EXPECT_EQ(tail, c.out);
    EXPECT_EQ(flow_payloads(dir.transcript()), c.sent);
}

const Bytes kRdsr = {0x05, 0x00}, kWren = {0x06};
const std::string kLock = "Protecting lower part of the flash.\n", kUnlock = "Unprotecting lower part of the flash.\n";

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikProtection,
    ::testing::Values(Protection{"w25q_lock", "W25Q128", "-l", 0x00, 0, kLock, {kRdsr, kWren, {0x01, 0x34}, kRdsr}},
                      Protection{"w25q_locked_busy_bit_ignored", "W25Q128", "-l", 0x34, 0, "", {kRdsr}},
                      Protection{"w25q_unlock", "W25Q128", "-u", 0x34, 0, kUnlock, {kRdsr, kWren, {0x01, 0x00}, kRdsr}},
                      Protection{"w25q_unlocked", "W25Q128", "-u", 0x80, 0, "", {kRdsr}},
                      Protection{"n25q_lock", "N25Q128", "-l", 0x1C, 0, kLock, {kRdsr, kWren, {0x01, 0x3C}, kRdsr}},
                      Protection{"n25q_locked", "N25Q128", "-l", 0x3C, 0, "", {kRdsr}},
                      Protection{"n25q_unlock", "N25Q128", "-u", 0x04, 0, kUnlock, {kRdsr, kWren, {0x01, 0x00}, kRdsr}},
                      Protection{"n25q_unlocked", "N25Q128", "-u", 0x00, 0, "", {kRdsr}},
                      Protection{"issi_lock",
                                 "IS25LP128",
                                 "-l",
                                 0x00,
                                 0x00,
                                 kLock,
                                 {{0x48, 0x00}, kWren, {0x42, 0x02}, kRdsr, kRdsr, kWren, {0x01, 0x1C}, kRdsr}},
                      Protection{"issi_locked", "IS25LP128", "-l", 0x5C, 0x02, "", {{0x48, 0x00}, kRdsr}},
                      Protection{"issi_function_set_status_not",
                                 "IS25WP064",
                                 "-l",
                                 0x00,
                                 0x02,
                                 kLock,
                                 {{0x48, 0x00}, kRdsr, kWren, {0x01, 0x1C}, kRdsr}},
                      Protection{
                          "issi_unlock", "IS25LP128", "-u", 0x1C, 0x02, kUnlock, {kRdsr, kWren, {0x01, 0x00}, kRdsr}},
                      Protection{"sst_lock", "SST25VF064C", "-l", 0x00, 0, "", {}},
                      Protection{"sst_unlock", "SST25VF064C", "-u", 0x1C, 0, "", {}},
                      Protection{"w25x_lock", "W25X40", "-l", 0x00, 0, "", {}},
                      Protection{"w25x_unlock", "W25X40", "-u", 0x1C, 0, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The k-th write enable ignored by the flash: the status write after it does
// not take, and the run says so instead of ending well.
struct Untaken {
    const char* name;
    const char* chip;
    const char* option;
    uint8_t status_before;
    uint8_t function_before;
    int ignored_enable;
    std::string out;
    std::string err;
};

class ZarvikUntakenProtection : public ::testing::TestWithParam<Untaken> {};

TEST_P(ZarvikUntakenProtection, AStatusWriteTheFlashIgnoredFailsTheRun) {
    const Untaken& c = GetParam();
    SimDir dir;
    dir.configure(std::string("flash ") + c.chip + "\ntiming status_write_us 0\nflash_fault latch_ignored " +
                  std::to_string(c.ignored_enable) + "\n");
    char regs[64];
    std::snprintf(regs, sizeof regs, "status %x\nfunction %x\n", c.status_before, c.function_before);
    std::ofstream(dir.path() + "/flash.regs") << regs;
    auto r = dir.run(ZARVIK_SIM, {c.option});
    EXPECT_EQ(r.out.substr(r.out.find(").\n") + 3), c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikUntakenProtection,
    ::testing::Values(Untaken{"w25q_lock", "W25Q128", "-l", 0x00, 0, 1, kLock,
                              "The lower part of the flash did not lock: its status register reads 0x00\n"},
                      Untaken{"n25q_unlock", "N25Q128", "-u", 0x3C, 0, 1, kUnlock,
                              "The lower part of the flash did not unlock: its status register reads 0x3C\n"},
                      // The function register takes the first enable, the status write loses the second.
                      Untaken{"issi_lock_status", "IS25LP128", "-l", 0x00, 0x00, 2, kLock,
                              "The lower part of the flash did not lock: its status register reads 0x00\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A protection change that did not take fails the run, and only that:
// the extraction after a failed unlock keeps its whole image, the program
// after one goes on where the flash lets it, and the lock after a good
// program says so after the program's own lines.
TEST(ZarvikUntakenProtection, FailsTheRunButNoOtherStep) {
    struct Case {
        const char* name;
        const char* chip;
        uint8_t status_before;
        int ignored_enable;
        std::vector<std::string> args;  // FILE: the .bit file or the image file
        std::string out, err;
        std::string input = "";
    };
    const std::string extracting = "\nExtracting External Flash Memory to \"FILE\" from flash address 0x400000.\n";
    const Case cases[] = {
        {"unlock_then_extract",
         "N25Q128",
         0x3C,
         1,
         {"-u", "-e", "FILE", "-k", ZARVIK_ACCESS_CODE},
         kN25Q128 + kUnlock + extracting + "Reading  :\n.Done\n",
         "The lower part of the flash did not unlock: its status register reads 0x3C\n"},
        // Write enables: the sector erase's, three page programs', then the lock's.
        {"lock_after_a_good_program",
         "W25Q128",
         0x00,
         5,
         {"-p", "FILE"},
         kW25Q128 + kAtDefault + kOnePage + kLock,
         "The lower part of the flash did not lock: its status register reads 0x00\n"},
        // Only the top 64 KiB protected: page 0 takes the program all the same.
        {"unlock_before_page_zero",
         "N25Q128",
         0x04,
         1,
         {"-p", "FILE", "-o", "0"},
         kN25Q128 + kAtZero + kUnlock + kOnePage + kLock,
         "The lower part of the flash did not unlock: its status register reads 0x04\n",
         "yes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDir dir;
        dir.configure(std::string("flash ") + c.chip + "\ntiming status_write_us 0\nflash_fault latch_ignored " +
                      std::to_string(c.ignored_enable) + "\n");
        char regs[64];
        std::snprintf(regs, sizeof regs, "status %x\nfunction 0\n", c.status_before);
        std::ofstream(dir.path() + "/flash.regs") << regs;
        const Bytes data = config(600);
        const bool extracts = c.args[1] == "-e";
        std::string file = dir.path() + "/image.bin";
        if (extracts) {
            Bytes image(16 << 20, 0xFF);
            std::copy(data.begin(), data.end(), image.begin() + 0x400000);
            dir.write_image(image);
        } else {
            file = bitfile(dir, uint32_t(data.size()));
        }
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(with_file(a, file));
        auto r = dir.run(ZARVIK_SIM, args, c.input);
        EXPECT_EQ(r.out, kStart + with_file(c.out, file));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        if (extracts) {
            EXPECT_EQ(read_bytes(file), data);
        } else {
            const Bytes image = dir.image();
            const long at = c.args.back() == "0" ? 0 : 0x400000;
            EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + at));
        }
    }
}

TEST(ZarvikProtection, LockAndUnlockTogetherDoNothing) {
    SimDir dir;
    auto r = dir.run(ZARVIK_SIM, {"-u", "-l"});
    EXPECT_EQ(r.out, kStart + kW25Q128);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(flow_payloads(dir.transcript()).empty());
}

struct Model {
    const char* name;
    const char* settings;
    std::vector<std::string> args;
    std::string out;  // after identification
    int status;
    Bytes first;               // first SPI command after the ready test
    bool blank_image = false;  // a 16 MiB image erased throughout, identity page included
};

class ZarvikModel : public ::testing::TestWithParam<Model> {};

TEST_P(ZarvikModel, ModelNumberBecomesTheExitStatus) {
    const Model& c = GetParam();
    SimDir dir;
    dir.configure(c.settings);
    if (c.blank_image) dir.write_image(Bytes(16 << 20, 0xFF));
    auto r = dir.run(ZARVIK_SIM, c.args);
    EXPECT_EQ(r.out.substr(r.out.find(").\n") + 3), c.out);
    EXPECT_EQ(r.status, c.status);
    auto p = flow_payloads(dir.transcript());
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(Bytes(p[0].begin(), p[0].begin() + long(std::min<size_t>(4, p[0].size()))), c.first);
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikModel,
    ::testing::Values(
        Model{"default", "", {"-m"}, "Model: 1042\nSerial: 7\n", 1042 & 0xff, {0x03, 0x61, 0x8F, 0x00}},
        Model{"model_300",
              "model 300\nserial 65000\n",
              {"-m"},
              "Model: 300\nSerial: 65000\n",
              44,
              {0x03, 0x61, 0x8F, 0x00}},
        Model{"blank_identity", "", {"-m"}, "Model: 65535\nSerial: 65535\n", 255, {0x03, 0x61, 0x8F, 0x00}, true},
        // 2 MiB is still the small layout: identity page 2031, settings from 2032.
        Model{"two_mib", "flash W25Q16\nmodel 5\n", {"-m"}, "Model: 5\nSerial: 7\n", 5, {0x03, 0x07, 0xEF, 0x00}},
        Model{
            "model_then_clear", "model 9\n", {"-c", "-m"}, "Model: 9\nSerial: 7\ndone\n", 9, {0x03, 0x61, 0x8F, 0x00}},
        Model{"clear_small", "flash W25Q16\n", {"-c"}, "done\n", 0, {0x06}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZarvikClear, ErasesTheSettingsSubsectorOnlyAndKeepsTheIdentity) {
    SimDir dir;
    dir.configure("flash W25Q16\nmodel 77\n");
    dir.run(ZARVIK_SIM, {"-m"});
    Bytes image = dir.image();
    for (size_t i = 2032 * 256; i < 2048 * 256 + 16; ++i) image[i] = 0x5A;
    dir.write_image(image);
    auto r = dir.run(ZARVIK_SIM, {"-c"});
    EXPECT_EQ(r.status, 0);
    auto p = flow_payloads(dir.transcript());
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[1], (Bytes{0x20, 0x07, 0xF0, 0x00}));
    Bytes after = dir.image();
    for (size_t i = 2032 * 256; i < 2048 * 256; ++i) ASSERT_EQ(after[i], 0xFF) << i;
    for (size_t i = 2048 * 256; i < 2048 * 256 + 16; ++i) ASSERT_EQ(after[i], 0x5A) << i;
    EXPECT_EQ(after[2031 * 256 + 252], 77);
}

TEST(ZarvikClear, FailedEraseFailsTheRunWithoutDone) {
    struct Case {
        const char* name;
        std::string settings;
        std::string err;
    };
    // An erase that ends ready but erased nothing shows only when read back.
    const Case cases[] = {
        {"never_ends", "timing subsector_erase_us never\n", ""},
        {"ignored", "flash_fault erase_ignored 1\n", "The settings subsector still holds data after its erase\n"},
        {"latch_not_set", "flash_fault latch_ignored 1\n", "The settings subsector still holds data after its erase\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDir dir;
        dir.configure("model 2\n" + c.settings);
        Bytes image(16 << 20, 0xFF);
        std::fill(image.begin() + 24976 * 256, image.begin() + 24992 * 256, 0x5A);
        image[24975 * 256 + 252] = 2;
        image[24975 * 256 + 253] = 0;
        dir.write_image(image);
        auto r = dir.run(ZARVIK_SIM, {"-m", "-c"});
        EXPECT_EQ(r.out, kStart + kW25Q128 + "Model: 2\nSerial: 65535\n");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
}

TEST(ZarvikLayout, ThirtyTwoMiBFlashIsUsedOnlyAsFarAsThreeAddressBytesReach) {
    SimDir dir;
    dir.configure("flash N25Q256\n");
    std::string file = bitfile(dir, 1000);
    const std::string found = "Found Numonyx/Micron Flash (Pages=131072, Page Size=256 bytes, 268435456 bits).\n";
    auto fits = dir.run(ZARVIK_SIM, {"-p", file, "-o", "65532", "-u"});
    EXPECT_EQ(fits.status, 0) << fits.out;
    auto beyond = dir.run(ZARVIK_SIM, {"-p", file, "-o", "65533"});
    EXPECT_EQ(beyond.out, kStart + found + "Bit file does not fit into Flash memory.\n");
    EXPECT_EQ(beyond.status, 1);
    std::string image = dir.path() + "/upper.img";
    auto extract = dir.run(ZARVIK_SIM, {"-e", image, "-k", ZARVIK_ACCESS_CODE, "-o", "70000"});
    EXPECT_EQ(extract.out, kStart + found + "\nExtracting External Flash Memory to \"" + image +
                               "\" from flash address 0x1117000.\n"
                               "Flash address 0x11170ff is beyond the 16 MiB that 3-byte addresses reach\n");
    EXPECT_EQ(extract.status, 1);
    EXPECT_FALSE(exists(image));
}

TEST(ZarvikLayout, FourMiBFlashHasNoRoomAtItsDefaultStartPage) {
    SimDir dir;
    dir.configure("flash N25Q032\n");
    std::string file = bitfile(dir, 10);
    auto r = dir.run(ZARVIK_SIM, {"-p", file});
    EXPECT_EQ(r.out, kStart + "Found Numonyx/Micron Flash (Pages=16384, Page Size=256 bytes, 33554432 bits).\n" +
                         "Bit file does not fit into Flash memory.\n");
    EXPECT_EQ(r.status, 1);
}

// A .bit that really holds 2 GiB behind a 0x7FFFFFFF length field (sparse
// here) ends as one that does not fit, and costs no more time or memory
// than a small file that does not fit from its start page.
TEST(ZarvikLayout, DataFieldFarBeyondTheFlashIsNeitherAllocatedNorRead) {
    SimDir dir;
    const std::string huge = dir.path() + "/huge.bit";
    std::string head(13, '\0');
    head += "e\x7F\xFF\xFF\xFF";
    testing_support::write_file(huge, head);
    ASSERT_EQ(truncate(huge.c_str(), off_t(head.size()) + 0x7FFFFFFF), 0);
    const std::string small = bitfile(dir, 1000);
    ASSERT_EQ(dir.run(ZARVIK_SIM, {"-m"}).status, 1042 & 0xFF);  // both runs then find the same flash image
    for (const char* action : {"-p", "-v"}) {
        SCOPED_TRACE(action);
        std::chrono::steady_clock::duration took[2];
        long rss_kib[2];
        for (int i = 0; i < 2; ++i) {
            const std::vector<std::string> args = i == 0 ? std::vector<std::string>{action, small, "-o", "65535"}
                                                         : std::vector<std::string>{action, huge};
            const auto start = std::chrono::steady_clock::now();
            auto r = dir.run(ZARVIK_SIM, args);
            took[i] = std::chrono::steady_clock::now() - start;
            rss_kib[i] = r.max_rss_kib;
            EXPECT_EQ(r.out, kStart + kW25Q128 + "Bit file does not fit into Flash memory.\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(testing_support::ends_with_reset_and_close(dir.transcript()));
        }
        EXPECT_LT(took[1], took[0] + std::chrono::milliseconds(500));
        EXPECT_LT(rss_kib[1], rss_kib[0] + 64 * 1024);
    }
}

struct Extraction {
    const char* name;
    std::vector<std::string> args;  // after -e FILE
    bool programmed;                // 600 bytes ending in 12 34 at page 16384 first (see below)
    const char* address;            // in the extraction line; nullptr: refused, nothing printed
    bool created;
    int status;
};

class ZarvikExtract : public ::testing::TestWithParam<Extraction> {};

TEST_P(ZarvikExtract, ExtractsUpToTheLastProgrammedByte) {
    const Extraction& c = GetParam();
    SimDir dir;
    Bytes data = config(600);
    data[598] = 0x12;
    data[599] = 0x34;
    // The first two pages end in 0xFF bytes: they lie inside the image and are kept.
    std::fill(data.begin() + 250, data.begin() + 256, 0xFF);
    std::fill(data.begin() + 500, data.begin() + 512, 0xFF);
    if (c.programmed) {
        Bytes image(16 << 20, 0xFF);
        std::copy(data.begin(), data.end(), image.begin() + 0x400000);
        dir.write_image(image);
    }
    std::string out_file = dir.path() + "/out.img";
    std::vector<std::string> args = {"-e", out_file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = dir.run(ZARVIK_SIM, args);
    std::string out;
    if (c.address)
        out = "\nExtracting External Flash Memory to \"" + out_file + "\" from flash address " + c.address + ".\n";
    if (c.created) out += "Reading  :\n.Done\n";  // one dot: page 16384
    EXPECT_EQ(r.out, kStart + kW25Q128 + out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    ASSERT_EQ(exists(out_file), c.created);
    if (c.created) {
        EXPECT_EQ(read_bytes(out_file), c.programmed ? data : Bytes{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikExtract,
    ::testing::Values(
        Extraction{"wrong_code", {"-k", kWrongCode}, true, nullptr, false, 1},
        Extraction{"no_code", {}, true, nullptr, false, 1},
        Extraction{"trailing_ff_cut", {"-k", ZARVIK_ACCESS_CODE}, true, "0x400000", true, 0},
        // Decimal, whatever its leading zeros.
        Extraction{
            "code_with_a_leading_zero", {"-k", std::string("0") + ZARVIK_ACCESS_CODE}, true, "0x400000", true, 0},
        Extraction{"blank_start_page", {"-k", ZARVIK_ACCESS_CODE}, false, "0x400000", true, 0},
        Extraction{"start_beyond_end", {"-k", ZARVIK_ACCESS_CODE, "-o", "65536"}, false, "0x1000000", false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZarvikExtract, WriteErrorIsReportedAndFailsTheRun) {
    SimDir dir;
    Bytes image(16 << 20, 0xFF);
    std::fill(image.begin() + 0x400000, image.begin() + 0x400000 + 5000, 0x42);
    dir.write_image(image);
    auto r = dir.run(ZARVIK_SIM, {"-e", "/dev/full", "-k", ZARVIK_ACCESS_CODE});
    EXPECT_EQ(r.err, "Cannot write file \"/dev/full\": No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

struct Replacement {
    const char* name;
    std::string settings;
    bool symlink;  // FILE is a link to another file, which must stay as it is
    int status;
    bool replaced;  // FILE holds the new image; else it holds what it held before
};

class ZarvikExtractFile : public ::testing::TestWithParam<Replacement> {};

// Frames: Reset Enable, JEDEC ID, ready test, then pages 16384, 16385, 16386
// and the blank 16387; FT_Write 1 is the headstage programming command.
TEST_P(ZarvikExtractFile, ReplacesTheFileOnlyWithACompleteImage) {
    namespace fs = std::filesystem;
    const Replacement& c = GetParam();
    SimDir dir;
    dir.configure(c.settings);
    Bytes image(16 << 20, 0xFF);
    const Bytes data = config(700);
    std::copy(data.begin(), data.end(), image.begin() + 0x400000);
    dir.write_image(image);
    const std::string target = dir.path() + "/target";
    fs::create_directory(target);
    const std::string file = target + "/out.img", victim = target + "/victim";
    const Bytes old_image = {'o', 'l', 'd'};
    write_bytes(c.symlink ? victim : file, old_image);
    fs::permissions(c.symlink ? victim : file, fs::perms::owner_read | fs::perms::group_read);
    if (c.symlink) fs::create_symlink(victim, file);

    auto r = dir.run(ZARVIK_SIM, {"-e", file, "-k", ZARVIK_ACCESS_CODE});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(read_bytes(file), c.replaced ? data : old_image);
    if (c.symlink) {
        EXPECT_EQ(read_bytes(victim), old_image);
        EXPECT_TRUE(fs::is_symlink(file));
    }
    // The old file's mode, whether replaced or not.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
    size_t entries = 0;  // no unfinished image is left behind
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target)) ++entries;
    EXPECT_EQ(entries, c.symlink ? 2u : 1u);
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(dir.transcript()));
}

INSTANTIATE_TEST_SUITE_P(Zarvik, ZarvikExtractFile,
                         ::testing::Values(Replacement{"complete", "", false, 0, true},
                                           Replacement{"symlink_refused_not_followed", "", true, 1, false},
                                           Replacement{"late_answer_dropped", "spi_late_ms 5 150\n", false, 0, true},
                                           Replacement{"interrupted", "raise FT_Write 6 2\n", false, 130, false},
                                           Replacement{"quit", "raise FT_Write 6 3\n", false, 131, false},
                                           Replacement{"device_unplugged", "unplug_after_writes 6\n", false, 1, false},
                                           Replacement{"short_answer", "spi_answer 5 100\n", false, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The write that carries the first page program, counted in a run that
// goes well: the erase is done then and programming has begun, whatever the
// schedule makes of the writes before.
size_t first_page_program_write(const sim::Transcript& t) {
    size_t n = 0;
    for (const sim::Call& c : t.calls()) {
        if (c.op != "FT_Write") continue;
        ++n;
        for (const Bytes& p : testing_support::spi_payloads({c}))
            if (p.size() == 260 && p[0] == 0x02) return n;
    }
    return 0;
}

TEST(ZarvikDeviceGone, RunEndsAtTheFirstFailedTransferWithoutSuccessLines) {
    SimDir normal;
    ASSERT_EQ(normal.run(ZARVIK_SIM, {"-p", bitfile(normal, 2000)}).status, 0);
    const size_t writes = first_page_program_write(normal.transcript());
    ASSERT_GT(writes, 0u);
    SimDir dir;
    dir.configure("unplug_after_writes " + std::to_string(writes) + "\n");
    std::string file = bitfile(dir, 2000);
    auto r = dir.run(ZARVIK_SIM, {"-p", file});
    const size_t programming = r.out.find("Programming :\n");
    ASSERT_NE(programming, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(programming), "Programming :\nFT_Read() did not succeed!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(dir.transcript()));
    EXPECT_EQ(testing_support::read_file(dir.path() + "/flash.regs"), "status 0\nfunction 0\n");
}

struct Family {
    const char* chip;
    const char* offset;  // -o, where the default start page leaves no room
    bool pads;           // page programming fills the last page with 0x00; SST writes the bytes alone
};

class ZarvikRoundTrip : public ::testing::TestWithParam<Family> {};

TEST_P(ZarvikRoundTrip, ProgramVerifyExtractOnEveryFamily) {
    const Family& f = GetParam();
    SimDir dir;
    dir.configure(std::string("flash ") + f.chip + "\n");
    const uint32_t size = 200003;
    std::string file = bitfile(dir, size, 7);
    std::vector<std::string> extra;
    if (*f.offset) extra = {"-o", f.offset};

    std::vector<std::string> args = {"-p", file};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(dir.run(ZARVIK_SIM, args).status, 0);  // first run: the simulator creates the image
    Bytes before = dir.image();
    std::fill(before.begin(), before.end(), 0xA5);  // fill everything, then program again
    dir.write_image(before);
    std::remove((dir.path() + "/flash.regs").c_str());
    auto p = dir.run(ZARVIK_SIM, args);
    EXPECT_EQ(p.status, 0) << p.out;
    EXPECT_NE(p.out.find("Verifying  :\n"), std::string::npos);
    EXPECT_NE(p.out.find("Pass\n"), std::string::npos) << p.out;

    args[0] = "-v";
    EXPECT_EQ(dir.run(ZARVIK_SIM, args).status, 0);

    std::string out_file = dir.path() + "/back.img";
    std::vector<std::string> e = {"-e", out_file, "-k", ZARVIK_ACCESS_CODE};
    e.insert(e.end(), extra.begin(), extra.end());
    auto x = dir.run(ZARVIK_SIM, e);
    ASSERT_EQ(x.status, 0) << x.out << x.err;

    Bytes data = config(size, 7);
    Bytes want = data;
    if (f.pads) want.resize((size + 255) / 256 * 256, 0x00);
    while (!f.pads && !want.empty() && want.back() == 0xFF) want.pop_back();
    EXPECT_EQ(read_bytes(out_file), want);

    // Only the 64 KiB sectors whose first page lies in the programmed range changed.
    Bytes after = dir.image();
    const uint32_t default_start = after.size() <= 2 * 1024 * 1024 ? 2048 : 16384;
    const uint32_t start = *f.offset ? uint32_t(std::stoul(f.offset)) : default_start;
    const size_t first = (size_t(start) * 256 + 0xFFFF) / 0x10000 * 0x10000;
    const size_t last = (size_t(start) * 256 + (size + 255) / 256 * 256 + 0xFFFF) / 0x10000 * 0x10000;
    size_t outside_changes = 0;
    for (size_t i = 0; i < after.size(); ++i)
        if ((i < first || i >= last) && after[i] != before[i]) ++outside_changes;
    EXPECT_EQ(outside_changes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Zarvik, ZarvikRoundTrip,
                         ::testing::Values(Family{"W25Q128", "", true}, Family{"N25Q128", "", true},
                                           Family{"IS25LP128", "", true}, Family{"IS25WP064", "", true},
                                           Family{"SST25VF016B", "", false}, Family{"W25X40", "1024", true},
                                           Family{"N25Q256", "", true}),
                         [](const auto& info) { return std::string(info.param.chip); });

// What a headstage's flash does on silicon, as the simulator models it from
// the datasheets: register writes that keep it busy, block protection by
// each part's table, parts that answer an accepted ID but program otherwise,
// and addresses taken modulo the chip's size.
struct SiliconRun {
    const char* name;
    const char* chip;
    uint32_t size_mib;               // of the chip's image, filled with 0xA5 before the first run
    std::vector<std::string> first;  // an earlier run, or none; OLD stands for a second bit file
    std::vector<std::string> args;
    std::string input;
    std::string out;  // after the handshake; {old} stands for the first byte of OLD's data
    int status;
    int64_t programmed_at;   // where FILE's data lies afterwards; -1: the image is as before the run
    bool sends_nothing;      // no SPI command after the ready test
    int64_t erased_at = -1;  // with programmed_at -1: the one 64 KiB sector erased from here
};

class ZarvikSilicon : public ::testing::TestWithParam<SiliconRun> {};

TEST_P(ZarvikSilicon, RunsAsOnTheRealParts) {
    const SiliconRun& c = GetParam();
    constexpr uint32_t kSize = 600;
    SimDir dir;
    dir.configure(std::string("flash ") + c.chip + "\n");
    dir.write_image(Bytes(size_t(c.size_mib) << 20, 0xA5));
    const std::string file = bitfile(dir, kSize);
    const std::string old = bitfile(dir, kSize, 2, "old.bit");
    const auto expand = [&](std::string text) {
        for (size_t at; (at = text.find("OLD")) != std::string::npos;) text.replace(at, 3, old);
        char first_old[3];
        std::snprintf(first_old, sizeof first_old, "%02X", config(kSize, 2)[0]);
        for (size_t at; (at = text.find("{old}")) != std::string::npos;) text.replace(at, 5, first_old);
        return with_file(text, file);
    };
    std::vector<std::string> args;
    if (!c.first.empty()) {
        for (const auto& a : c.first) args.push_back(expand(a));
        ASSERT_EQ(dir.run(ZARVIK_SIM, args).status, 0);
        args.clear();
    }
    const Bytes before = dir.image();
    for (const auto& a : c.args) args.push_back(expand(a));
    auto r = dir.run(ZARVIK_SIM, args, c.input);
    EXPECT_EQ(r.out, kStart + expand(c.out));
    EXPECT_EQ(r.status, c.status);
    if (c.sends_nothing) {
        EXPECT_TRUE(flow_payloads(dir.transcript()).empty());
    }
    const Bytes after = dir.image();
    if (c.programmed_at < 0) {
        Bytes expected = before;
        if (c.erased_at >= 0) std::fill_n(expected.begin() + c.erased_at, 0x10000, 0xFF);
        EXPECT_TRUE(after == expected);
    } else {
        const Bytes data = config(kSize);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), after.begin() + c.programmed_at));
    }
}

const std::string kIssi128 = "Found ISSI Flash (Pages=65536, Page Size=256 bytes, 134217728 bits).\n";
const std::string kW25Q16 = "Found Winbond Flash (Pages=8192, Page Size=256 bytes, 16777216 bits).\n";
const std::string kW25Q80 = "Found Winbond Flash (Pages=4096, Page Size=256 bytes, 8388608 bits).\n";
const std::string kN25Q032 = "Found Numonyx/Micron Flash (Pages=16384, Page Size=256 bytes, 33554432 bits).\n";
const std::string kSst2MiB = "Found SST Flash (Pages=8192, Page Size=256 bytes, 16777216 bits).\n";
const std::string kSst4MiB = "Found SST Flash (Pages=16384, Page Size=256 bytes, 33554432 bits).\n";
const std::string kSst8MiB = "Found SST Flash (Pages=32768, Page Size=256 bytes, 67108864 bits).\n";
const std::string kAtSmallDefault = "\nProgramming External Flash Memory with \"FILE\" at flash address 0x080000.\n";
const std::string kIgnoredWrites = "Erasing    :\n.Ok\nProgramming :\n.Ok\nVerifying  :\n";
const std::string kPastFourMiB = " is beyond the end of the flash (4194304 bytes)\n";

// The unlock before a page-0 run, then erase, program, verify and lock again.
SiliconRun page_zero_after_a_lock(const char* name, const char* chip, const std::string& found) {
    return {name,
            chip,
            16,
            {"-l"},
            {"-p", "FILE", "-o", "0"},
            "yes\n",
            found + kAtZero + "Unprotecting lower part of the flash.\n" + kOnePage + kLocks,
            0,
            0,
            false};
}

// The lock after the first run protects the bitstream's own pages: the next
// erase and program are ignored, and only the verification sees it.
SiliconRun locked_bitstream(const char* name, const char* chip, uint32_t size_mib, const std::string& found) {
    return {name,
            chip,
            size_mib,
            {"-p", "OLD"},
            {"-p", "FILE"},
            "",
            found + kAtSmallDefault + kIgnoredWrites + "Error in Verify: first byte of data [0x{old}] ..\n" +
                ".Failed (@ Page: 2048)\n",
            1,
            -1,
            false};
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikSilicon,
    ::testing::Values(page_zero_after_a_lock("w25q128_page_zero_after_a_lock", "W25Q128", kW25Q128),
                      page_zero_after_a_lock("n25q128_page_zero_after_a_lock", "N25Q128", kN25Q128),
                      page_zero_after_a_lock("is25lp128_page_zero_after_a_lock", "IS25LP128", kIssi128),
                      locked_bitstream("w25q16_locked_bitstream", "W25Q16", 2, kW25Q16),
                      locked_bitstream("w25q80_locked_bitstream", "W25Q80", 1, kW25Q80),
                      // Taken for an SST25VF016B, but every block stays locked in its register.
                      SiliconRun{"sst26vf016b_cannot_be_programmed",
                                 "SST26VF016B",
                                 2,
                                 {},
                                 {"-p", "FILE"},
                                 "",
                                 kSst2MiB + kAtSmallDefault + kIgnoredWrites +
                                     "Error in Verify: first byte of data [0xA5] ..\n.Failed (@ Page: 2048)\n",
                                 1,
                                 -1,
                                 false},
                      // Erased, but it has no auto-address-increment programming.
                      SiliconRun{"sst25vf064c_cannot_be_programmed",
                                 "SST25VF064C",
                                 8,
                                 {},
                                 {"-p", "FILE"},
                                 "",
                                 kSst8MiB + kAtDefault + kIgnoredWrites +
                                     "Error in Verify: first byte of data [0xFF] ..\n.Failed (@ Page: 16384)\n",
                                 1,
                                 -1,
                                 false,
                                 0x400000},
                      // The large layout's identity and settings pages lie beyond the 4 MiB parts' end.
                      SiliconRun{"n25q032_clear",
                                 "N25Q032",
                                 4,
                                 {},
                                 {"-c"},
                                 "",
                                 kN25Q032 + "Flash address 0x6190ff" + kPastFourMiB,
                                 1,
                                 -1,
                                 true},
                      SiliconRun{"n25q032_model",
                                 "N25Q032",
                                 4,
                                 {},
                                 {"-m"},
                                 "",
                                 kN25Q032 + "Flash address 0x618fff" + kPastFourMiB,
                                 1,
                                 -1,
                                 true},
                      SiliconRun{
                          "sst25vf032b_model_and_clear",
                          "SST25VF032B",
                          4,
                          {},
                          {"-m", "-c"},
                          "",
                          kSst4MiB + "Flash address 0x618fff" + kPastFourMiB + "Flash address 0x6190ff" + kPastFourMiB,
                          1,
                          -1,
                          true},
                      SiliconRun{"n25q032_last_page_and_one_more",
                                 "N25Q032",
                                 4,
                                 {},
                                 {"-p", "FILE", "-o", "16383"},
                                 "",
                                 kN25Q032 + "Bit file does not fit into Flash memory.\n",
                                 1,
                                 -1,
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(ZarvikInterrupt, CtrlCAtTheConfirmationStillResetsAndClosesTheChannel) {
    SimDir dir;
    std::string file = bitfile(dir, 100);
    auto r = dir.run(ZARVIK_SIM, {"-p", file, "-o", "0"}, "", "Continue? (yes or no) ");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "Interrupted\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 22), "Continue? (yes or no) ");
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(dir.transcript()));
    EXPECT_TRUE(flow_payloads(dir.transcript()).empty());
}

}  // namespace
