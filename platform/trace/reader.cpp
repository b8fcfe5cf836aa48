#include "platform/trace/reader.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace trace {

Reader::Reader(const std::string& path) : file_(gzopen(path.c_str(), "rb")), chunk_(64 * 1024, '\0') {
    if (!file_) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno ? errno : ENOMEM));
}

Reader::~Reader() { gzclose(file_); }

bool Reader::next(std::string& line) {
    line.clear();
    while (gzgets(file_, chunk_.data(), static_cast<int>(chunk_.size()))) {
        line += chunk_.c_str();
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
    // The last line of a stream cut short is incomplete: it is not a line.
    return false;
}

}  // namespace trace
