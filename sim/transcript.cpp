#include "sim/transcript.h"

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
        std::fwrite(text.data(), 1, text.size(), file_.get());
        break;
    }
    case Mode::Off:
        break;
    }
}

bool Transcript::stream_to(const std::string& path) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) return false;
    mode_ = Mode::Stream;
    return true;
}

bool Transcript::finish() {
    if (!file_) return true;
    const bool written = !std::ferror(file_.get());
    mode_ = Mode::Off;
    return std::fclose(file_.release()) == 0 && written;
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
