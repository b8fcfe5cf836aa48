#include "zarvik/bitfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <memory>
#include <new>

#include "zarvik/file_error.h"
#include "zarvik/state.h"

namespace {

// The preamble is a fixed-size block that nothing here needs.
constexpr long kPreambleSize = 13;

struct FileCloser {
    void operator()(FILE* stream) const { std::fclose(stream); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Bytes from the stream's position to its end, or -1 when it cannot tell.
long bytesLeft(FILE* stream) {
    const long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    const long end = std::ftell(stream);
    if (end < 0 || std::fseek(stream, here, SEEK_SET) != 0) {
        return -1;
    }
    return std::max(end - here, 0L);
}

// What tells a file that changed from one that did not: its size and the
// time of its last change.
struct Version {
    off_t size;
    timespec modified;
    bool operator==(const Version& o) const {
        return size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

bool version_of(FILE* stream, Version& version) {
    struct stat info;
    if (fstat(fileno(stream), &info) != 0) return false;
    version = {info.st_size, info.st_mtim};
    return true;
}

uint8_t readFields(FILE* stream, int64_t room) {
    for (;;) {
        // Set only by a read that ran into the end, i.e. a field cut short.
        if (std::feof(stream)) {
            std::fputs("Unexpected end of file\n", stderr);
            return 0;
        }
        const int key = std::fgetc(stream);
        switch (key) {
        case EOF:
            return 0;
        case 'a':
        case 'b':
        case 'c':
        case 'd':
            skipField(stream);
            break;
        case 'e':
            return processData(stream, room);
        default:
            std::fprintf(stderr, "Unknown header field '%c'\n", key);
            return 0;
        }
    }
}

}  // namespace

void release_buffer() { std::vector<uint8_t>().swap(buffer); }

uint8_t readFile(const char* path, int64_t room) {
    release_buffer();
    const File file(std::fopen(path, "rb"));
    if (!file) {
        const int error = errno;
        std::fputs("Cannot open file\n", stderr);
        report_file_error(path, error);
        return 0;
    }
    FILE* stream = file.get();
    Version before{}, after{};
    // A stream that cannot seek (a pipe) fails here, a directory at its first read.
    if (!version_of(stream, before) || std::fseek(stream, kPreambleSize, SEEK_SET) != 0) {
        report_file_error(path, errno);
        return 0;
    }
    errno = 0;
    if (!readFields(stream, room)) {
        if (std::ferror(stream)) report_file_error(path, errno);
        release_buffer();
        return 0;
    }
    if (!version_of(stream, after) || !(after == before)) {
        report_file_problem(path, "changed while it was read");
        release_buffer();
        return 0;
    }
    return 1;
}

void skipField(FILE* stream) {
    uint8_t size[2];
    if (std::fread(size, 1, sizeof size, stream) < sizeof size) {
        return;
    }
    // Read, not seeked over: only a read past the end sets the end-of-file
    // condition by which readFile notices a field cut short. That condition,
    // not the count, is what matters.
    static std::array<uint8_t, 0xFFFF> discard;
    [[maybe_unused]] const size_t skipped = std::fread(discard.data(), 1, size_t(size[0]) << 8 | size[1], stream);
}

uint8_t processData(FILE* stream, int64_t room) {
    uint8_t size[4];
    if (std::fread(size, 1, sizeof size, stream) < sizeof size) {
        return 0;
    }
    const uint32_t n = uint32_t(size[0]) << 24 | uint32_t(size[1]) << 16 | uint32_t(size[2]) << 8 | size[3];
    if (n > uint32_t(INT32_MAX)) {
        std::fprintf(stderr, "Configuration data too large (%" PRIu32 " bytes)\n", n);
        return 0;
    }
    const long left = bytesLeft(stream);
    if (left < 0) {
        return 0;
    }
    // Data that cannot fit is neither allocated nor read: the outcome is the
    // one a read would come to, at the end of the file or at the fit test.
    if (int64_t(n) > room) {
        if (uint64_t(left) < n) {
            std::fputs("Unexpected end of file", stderr);
        } else {
            std::puts("Bit file does not fit into Flash memory.");
        }
        return 0;
    }
    // A length field may claim far more than the file holds. One byte beyond
    // what is left is enough to run into the end, as a byte-wise read would.
    const size_t area = std::min(size_t(n), size_t(left) + 1);
    try {
        buffer.resize(area);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Not enough memory for the configuration data (%" PRIu32 " bytes)\n", n);
        return 0;
    }
    length = int32_t(n);
    // An empty vector has no storage to pass to fread.
    const size_t got = area == 0 ? 0 : std::fread(buffer.data(), 1, area, stream);
    if (std::feof(stream)) {
        std::fputs("Unexpected end of file", stderr);
        release_buffer();
        return 0;
    }
    if (got < n) {
        release_buffer();
        return 0;
    }
    return 1;
}
