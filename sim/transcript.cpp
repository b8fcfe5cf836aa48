#include "sim/transcript.h"

#include <cerrno>
#include <cstdio>
#include <sstream>

namespace sim {

void Transcript::add(Call call) {
    switch (mode_) {
    case Mode::Memory:
        calls_.push_back(std::move(call));
        break;
    case Mode::Stream: {
        const std::string text = line(call);
        if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size() && error_ == 0) error_ = errno;
        break;
    }
    case Mode::Off:
        break;
    }
}

void Transcript::stream_to(std::FILE* file, std::string path) {
    file_.reset(file);
    path_ = std::move(path);
    error_ = 0;
    mode_ = Mode::Stream;
}

int Transcript::finish() {
    if (!file_) return 0;
    mode_ = Mode::Off;
    const bool written = error_ == 0 && !std::ferror(file_.get());
    if (std::fclose(file_.release()) != 0 && error_ == 0) error_ = errno;
    return error_ != 0 ? error_ : written ? 0 : EIO;
}

std::string Transcript::to_text() const {
    std::string out;
    for (const Call& c : calls_) out += line(c);
    return out;
}

Transcript Transcript::parse(const std::string& text) {
    Transcript t;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Call c;
        if (trace::parse_line(line, c)) t.add(std::move(c));
    }
    return t;
}

}  // namespace sim
