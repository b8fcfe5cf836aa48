// Reads a trace or a transcript line by line, gzip-compressed or not, so
// that a long one is never held whole in memory.
#pragma once

#include <zlib.h>

#include <string>

namespace trace {

class Reader {
public:
    // Throws std::runtime_error naming the file when it cannot be opened.
    explicit Reader(const std::string& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next line without its line break; false at the end. A compressed
    // trace whose writer died ends where its last complete line does.
    bool next(std::string& line);

private:
    gzFile file_;
    std::string chunk_;
};

}  // namespace trace
