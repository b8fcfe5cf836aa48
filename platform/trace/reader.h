// Reads a trace or a transcript line by line, gzip-compressed or not, so
// that a long one is never held whole in memory.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trace {

// The longest line a run writes, its line break not counted. The largest
// transfer is one SPI frame with the largest length its 16-bit field
// gives: 4 header bytes and 65,535 bytes, written and read back in one
// call each (several frames in one write stay within 8 KiB), each byte
// taking three characters ("xx "); the other fields (two times, the name,
// the status, two counts) take less than 128. Anything longer is no
// trace's.
constexpr size_t kLargestTransfer = 4 + 65535;
constexpr size_t kLongestLine = kLargestTransfer * 3 + 128;  // 196,745

class Reader {
public:
    // Throws std::runtime_error naming the file when it cannot be opened.
    explicit Reader(const std::string& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next line without its line break; false at the end. A compressed
    // trace whose writer died ends where its last complete line does.
    // Throws std::runtime_error naming the file and the line for a line
    // longer than kLongestLine or holding a NUL byte.
    bool next(std::string& line);
    // The number of the line last given, from 1.
    uint64_t line_number() const { return lines_; }
    // After the end: false when the file ended in the middle of a line, or
    // its compressed stream was cut short or corrupt (or could not be read).
    bool complete() const { return complete_; }

private:
    [[noreturn]] void refuse(const std::string& why) const;

    gzFile file_;
    std::string path_;
    std::vector<char> buffer_;
    size_t at_ = 0, end_ = 0;
    uint64_t lines_ = 0;
    bool complete_ = false;
};

}  // namespace trace
