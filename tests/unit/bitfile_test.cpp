/*
 * Tests the bit file reader on files built byte by byte, checking its result, the global length
 * and buffer it fills, and the exact text it prints. Cases are assembled with Bytes, written to a
 * temporary directory by the fixture and read back through readFile. A replaced global operator
 * new records the largest request, refuses those above a limit and can run a hook in the middle of
 * a read. As these controls and the reader's results are globals, tests reset them around each
 * read.
 */
#include "zarvik/bitfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "tools/bitgen.h"
#include "zarvik/state.h"

using namespace std::string_literals;

// Global allocation replaced for this binary, so that a test can see the
// largest area the reader asks for, can make an allocation fail, and can
// act while the reader has the file open.
namespace {
// These three have constant initial values, so they are ready when kCases, built during start-up,
// already allocates through the operator new below.
size_t largestAllocation = 0;
size_t allocationLimit = SIZE_MAX;
// Runs inside operator new, so whatever it allocates itself comes back through the same hook; it
// has to test the size before acting.
void (*onAllocation)(size_t size) = nullptr;
}  // namespace

void* operator new(std::size_t size) {
    // Recorded before the limit is applied, so a refused request counts too.
    largestAllocation = std::max(largestAllocation, size);
    if (onAllocation) onAllocation(size);
    // A request for 0 bytes must still yield a non-null pointer, and malloc(0) may return null,
    // hence at least 1.
    void* area = size <= allocationLimit ? std::malloc(std::max<std::size_t>(size, 1)) : nullptr;
    if (!area) {
        throw std::bad_alloc();
    }
    return area;
}
// Both forms must be replaced along with operator new, as the memory comes from malloc and has to
// go back through free.
void operator delete(void* area) noexcept { std::free(area); }
void operator delete(void* area, std::size_t) noexcept { std::free(area); }

namespace {

// `length` before each read, to tell a stored value from an untouched one.
constexpr int32_t kUntouched = -7;

// A file image: the preamble, then the fields a case appends.
struct Bytes {
    std::vector<uint8_t> bytes{bitgen::kPreamble.begin(), bitgen::kPreamble.end()};

    Bytes& field(char key, const std::string& contents) {
        bitgen::append_field(bytes, key, contents);
        return *this;
    }
    // The size goes into the length field as given, whatever the data really holds: data(4, "abc")
    // claims four bytes and supplies three.
    Bytes& data(uint32_t size, const std::string& data) {
        bitgen::append_data(bytes, size, data);
        return *this;
    }
    // Appends bytes with no key or length. Contents with a NUL need the s suffix: "a\0"s is two
    // bytes, while a plain literal would stop after the 'a'.
    Bytes& raw(const std::string& raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    // The count must not exceed the bytes present, or the unsigned subtraction wraps. Cutting 8
    // from the bare 13-byte preamble leaves 5.
    Bytes& cut(size_t count) {
        bytes.resize(bytes.size() - count);
        return *this;
    }
    // Lets a finished chain of calls stand directly as a Case's bytes or as the argument of
    // write().
    operator std::vector<uint8_t>() const { return bytes; }
};

enum class Source { File, Missing, Directory };

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t result;
    // kUntouched where the read fails before a length is stored. Data that ends early still leaves
    // the claimed length behind: 4 for the case that is one byte short.
    int32_t length;
    std::string data;
    std::string message;  // PATH stands for the path read
    Source source = Source::File;
};

const Case kCases[] = {
    {"header keys a to d, data ending exactly at the end of the file",
     Bytes().field('a', "top").field('b', "part").field('c', "date").field('d', "time").data(4, "\x01\x02\x03\x04"), 1,
     4, "\x01\x02\x03\x04", ""},
    {"bytes after the data are ignored", Bytes().data(3, "abc").raw("tail"), 1, 3, "abc", ""},
    {"empty data", Bytes().data(0, ""), 1, 0, "", ""},
    {"'a' of length 0: the next byte is a key", Bytes().field('a', "").data(2, "hi"), 1, 2, "hi", ""},
    {"'d' 'a' 'd' before 'e'", Bytes().field('d', "x").field('a', "yy").field('d', "zzz").data(2, "ok"), 1, 2, "ok",
     ""},
    {"'c' of the longest length, 65535 bytes", Bytes().field('c', std::string(0xFFFF, 'c')).data(1, "z"), 1, 1, "z",
     ""},
    {"no such file", {}, 0, kUntouched, "", "Cannot open file\nPATH: No such file or directory\n", Source::Missing},
    {"a directory: reading fails without reaching the end",
     {},
     0,
     kUntouched,
     "",
     "PATH: Is a directory\n",
     Source::Directory},
    {"13 bytes: nothing after the preamble", Bytes(), 0, kUntouched, "", ""},
    {"shorter than the preamble", Bytes().cut(8), 0, kUntouched, "", ""},
    {"ends right after a complete field", Bytes().field('a', "x"), 0, kUntouched, "", ""},
    {"ends inside a field's length", Bytes().raw("a\0"s), 0, kUntouched, "", "Unexpected end of file\n"},
    {"ends inside a field's contents", Bytes().field('b', "hello").cut(2), 0, kUntouched, "",
     "Unexpected end of file\n"},
    {"unknown key 'E'", Bytes().raw("E").data(1, "x"), 0, kUntouched, "", "Unknown header field 'E'\n"},
    {"unknown key 'f' after a field", Bytes().field('a', "x").raw("f"), 0, kUntouched, "",
     "Unknown header field 'f'\n"},
    {"fewer than 4 length bytes", Bytes().raw("e\0\0\1"s), 0, kUntouched, "", ""},
    {"data one byte short", Bytes().data(4, "abc"), 0, 4, "", "Unexpected end of file"},
    {"length far beyond the end of the file", Bytes().data(0x7FFFFFFF, "abc"), 0, 0x7FFFFFFF, "",
     "Unexpected end of file"},
    {"length 2^31 does not fit", Bytes().data(0x80000000, "abc"), 0, kUntouched, "",
     "Configuration data too large (2147483648 bytes)\n"},
    {"length 0xFFFFFFFF does not fit", Bytes().data(0xFFFFFFFF, "abc"), 0, kUntouched, "",
     "Configuration data too large (4294967295 bytes)\n"},
};

class BitfileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "bitfile_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        length = kUntouched;
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        // The buffer is global and would otherwise carry its data into the next test.
        release_buffer();
    }

    std::string write(const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "/case.bit";
        // The name is the same on each call and "wb" truncates, so a second write in a test
        // replaces the first file.
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
        return path;
    }

    // readFile with its standard error in `message`, its largest allocation
    // in `largest`, and every allocation above `limit` failing
    uint8_t read(const std::string& path, size_t limit = SIZE_MAX) {
        testing::internal::CaptureStderr();
        // Reset after the capture has begun, so that the capture's own allocations are neither
        // counted nor refused.
        largestAllocation = 0;
        allocationLimit = limit;
        const uint8_t result = readFile(path.c_str());
        // The limit is lifted and the maximum saved before the captured text is fetched, because
        // that allocates as well.
        allocationLimit = SIZE_MAX;
        largest = largestAllocation;
        message = testing::internal::GetCapturedStderr();
        return result;
    }

    static std::string data() { return std::string(buffer.begin(), buffer.end()); }

    std::string dir;
    std::string message;
    size_t largest = 0;
};

TEST_F(BitfileTest, ReadsEachFileAsItsFieldsDemand) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.source == Source::File      ? write(c.bytes)
                                 : c.source == Source::Missing ? dir + "/missing.bit"
                                                               : dir;
        // Starting from an empty buffer and the marker length keeps a previous case's results from
        // passing for this one's.
        release_buffer();
        length = kUntouched;
        EXPECT_EQ(read(path), c.result);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(data(), c.data);
        std::string want = c.message;
        // The path differs from run to run, so it is filled in here; 4 is the length of the word
        // PATH.
        if (want.find("PATH") != std::string::npos) want.replace(want.find("PATH"), 4, path);
        EXPECT_EQ(message, want);
    }
}

TEST_F(BitfileTest, FailedReadAfterSuccessfulOneLeavesNoData) {
    const std::string good = write(Bytes().data(3, "abc"));
    for (const std::string& bad : {dir + "/missing.bit", dir}) {
        SCOPED_TRACE(bad);
        ASSERT_EQ(read(good), 1);
        ASSERT_EQ(data(), "abc");
        EXPECT_EQ(read(bad), 0);
        EXPECT_TRUE(buffer.empty());
        // Zero capacity shows that the memory was given back, which clearing the vector alone
        // would not do.
        EXPECT_EQ(buffer.capacity(), 0u);
    }
}

TEST_F(BitfileTest, LengthBeyondTheEndAllocatesNoMoreThanTheFileHolds) {
    const std::vector<uint8_t> bytes = Bytes().data(0x7FFFFFFF, "abc");
    EXPECT_EQ(read(write(bytes)), 0);
    // The file has 21 bytes: 13 of preamble, the key, 4 of length and 3 of data. An area sized by
    // the claimed 2,147,483,647 would far exceed that.
    EXPECT_LE(largest, bytes.size());
    EXPECT_EQ(message, "Unexpected end of file");
}

// A file that really holds 2 GiB behind its length field (sparse here), and
// one that only claims it: neither is allocated or read when the data cannot
// fit, and each ends as its read would have.
TEST_F(BitfileTest, DataLongerThanTheRoomIsNeitherAllocatedNorRead) {
    constexpr uint32_t kClaimed = 0x7FFFFFFF;
    // 12 MiB, well below the claimed length, so the data cannot fit in either round.
    constexpr int64_t kRoom = 12 << 20;
    const std::string path = write(Bytes().data(kClaimed, "abc"));
    // The short file comes first, since the second round lengthens that same file.
    for (const bool holds_it : {false, true}) {
        SCOPED_TRACE(holds_it);
        if (holds_it) {
            // Three data bytes are there already, so 21 + 2,147,483,647 - 3 makes the file end
            // exactly where its data does.
            ASSERT_EQ(truncate(path.c_str(), off_t(std::filesystem::file_size(path)) + kClaimed - 3), 0);
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        largestAllocation = 0;
        EXPECT_EQ(readFile(path.c_str(), kRoom), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        // When the data is both too long and missing, the early end is what gets reported, not the
        // lack of room.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), holds_it ? "" : "Unexpected end of file");
        EXPECT_EQ(out, holds_it ? "Bit file does not fit into Flash memory.\n" : "");
        // 1 MiB leaves space for small allocations, the capture's included, yet is far below both
        // the room and the claimed length.
        EXPECT_LT(largestAllocation, size_t(1) << 20);
        EXPECT_TRUE(buffer.empty());
    }
}

TEST_F(BitfileTest, DataThatFitsTheRoomExactlyIsRead) {
    // The room is measured against the 3 data bytes, not the 21 bytes of the whole file: 3 is
    // enough, and 2 below is not.
    ASSERT_EQ(readFile(write(Bytes().data(3, "abc")).c_str(), 3), 1);
    EXPECT_EQ(data(), "abc");
    testing::internal::CaptureStdout();
    EXPECT_EQ(readFile(write(Bytes().data(3, "abc")).c_str(), 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bit file does not fit into Flash memory.\n");
}

TEST_F(BitfileTest, AreaThatCannotBeObtainedFailsTheRead) {
    // The file is written before read() sets the limit. 999 then refuses the 1,000-byte data area
    // and lets the smaller allocations through.
    EXPECT_EQ(read(write(Bytes().data(1000, std::string(1000, 'x'))), 999), 0);
    EXPECT_EQ(message, "Not enough memory for the configuration data (1000 bytes)\n");
    EXPECT_EQ(length, kUntouched);
    EXPECT_TRUE(buffer.empty());
}

// Another program appends to the file while the reader has it open: the
// data area's allocation comes after the file was opened, before it is read.
TEST_F(BitfileTest, FileChangedWhileReadFailsTheReadWithItsPath) {
    // Static, because a lambda must capture nothing to convert to the plain function pointer of
    // the hook.
    static int appender = -1;
    const std::string path = write(Bytes().data(1000, std::string(1000, 'x')));
    appender = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appender, 0);
    onAllocation = [](size_t size) {
        // The data area is recognised by its exact size. The hook is set after the file is
        // written, so building the 1,000 bytes of contents does not trigger it.
        if (size == 1000) {
            EXPECT_EQ(::write(appender, "zz", 2), 2);
        }
    };
    EXPECT_EQ(read(path), 0);
    // Cleared before the descriptor is closed, so that no later 1,000-byte allocation writes to
    // it.
    onAllocation = nullptr;
    close(appender);
    EXPECT_EQ(message, path + ": changed while it was read\n");
    EXPECT_TRUE(buffer.empty());
}

TEST_F(BitfileTest, ReadsBackWhatBitgenWrote) {
    const std::string config = bitgen::config_data(5000, 42);
    const std::vector<uint8_t> file = bitgen::sample_file(config);
    // Keys and lengths as FPGA tools write them: big-endian, names with their NUL.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 13, file.begin() + 16), (std::vector<uint8_t>{'a', 0x00, 0x1B}));
    // The data field comes last: key 'e', four length bytes and 5,000 of data, so it starts 5,005
    // before the end. 0x1388 is 5,000.
    const auto e = file.end() - 5005;
    EXPECT_EQ(std::vector<uint8_t>(e, e + 5), (std::vector<uint8_t>{'e', 0x00, 0x00, 0x13, 0x88}));
    ASSERT_EQ(read(write(file)), 1);
    EXPECT_EQ(length, 5000);
    EXPECT_EQ(data(), config);
}

}  // namespace
