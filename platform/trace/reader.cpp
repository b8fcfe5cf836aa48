#include "platform/trace/reader.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace trace {

Reader::Reader(const std::string& path) : file_(gzopen(path.c_str(), "rb")), path_(path), buffer_(64 * 1024) {
    if (!file_) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno ? errno : ENOMEM));
}

Reader::~Reader() { gzclose(file_); }

void Reader::refuse(const std::string& why) const {
    throw std::runtime_error(path_ + ", line " + std::to_string(lines_ + 1) + ": " + why);
}

bool Reader::next(std::string& line) {
    line.clear();
    for (;;) {
        const char* from = buffer_.data() + at_;
        const size_t left = end_ - at_;
        const char* newline = static_cast<const char*>(std::memchr(from, '\n', left));
        const size_t part = newline ? size_t(newline - from) : left;
        if (std::memchr(from, '\0', part)) refuse("a NUL byte, which no trace holds");
        if (line.size() + part > kLongestLine)
            refuse("longer than " + std::to_string(kLongestLine) + " bytes, which no trace line is");
        line.append(from, part);
        at_ += part;
        if (newline) {
            ++at_;
            ++lines_;
            return true;
        }
        const int got = gzread(file_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
        if (got <= 0) {
            // A stream cut short reads as far as it goes and then reports
            // Z_BUF_ERROR; a corrupt one Z_DATA_ERROR.
            int error = Z_OK;
            gzerror(file_, &error);
            complete_ = got == 0 && error == Z_OK && line.empty();
            // The last line of a stream cut short is incomplete: it is not a line.
            return false;
        }
        at_ = 0;
        end_ = static_cast<size_t>(got);
    }
}

}  // namespace trace
