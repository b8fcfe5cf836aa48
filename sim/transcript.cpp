/*
 * Collects Calls and writes them as text, one tab-separated line each. add() goes by the mode: it
 * keeps the call in memory, writes its line to a file, or drops it. to_text() and parse() are the
 * two directions for calls kept in memory; a streamed transcript goes only to its file, and
 * finish() has to be called to learn whether it was written in full.
 */
#include "sim/transcript.h"

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace sim {

// end_us is left out of the comparison, in line with the text form, which does not hold it.
bool Call::operator==(const Call& other) const {
    return t_us == other.t_us && op == other.op && status == other.status && args == other.args && data == other.data;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0f];
    }
    return out;
}

std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return out;
}

void Transcript::add(Call call) {
    switch (mode_) {
    case Mode::Memory:
        calls_.push_back(std::move(call));
        break;
    case Mode::Stream: {
        const std::string text = line(call);
        // Only the first error is kept, and it is not reported until finish().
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
    // The stream's error flag has to be read before fclose(), which can still fail by itself
    // because it writes out what is buffered. release() gives up the file so that it is closed
    // just once, and a second finish() returns 0.
    const bool written = error_ == 0 && !std::ferror(file_.get());
    if (std::fclose(file_.release()) != 0 && error_ == 0) error_ = errno;
    // EIO stands for a failed stream for which no errno was kept.
    return error_ != 0 ? error_ : written ? 0 : EIO;
}

std::string Transcript::line(const Call& c) {
    std::string out = std::to_string(c.t_us) + '\t' + c.op + '\t' + std::to_string(c.status) + '\t';
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i) out += ' ';
        out += c.args[i];
    }
    out += '\t' + hex(c.data) + '\n';
    return out;
}

std::string Transcript::to_text() const {
    std::string out;
    for (const Call& c : calls_) out += line(c);
    return out;
}

// Arguments are separated by blanks except for the open's description,
// which is the only argument of FT_OpenEx besides its flag and is written
// first; the flag is then the last word.
static std::vector<std::string> split_args(const std::string& op, const std::string& field) {
    std::vector<std::string> args;
    if (op == "FT_OpenEx") {
        // The last blank is the cut, so 'A B 2' gives 'A B' and '2'.
        size_t cut = field.rfind(' ');
        if (cut == std::string::npos) throw std::runtime_error("bad FT_OpenEx line");
        args.push_back(field.substr(0, cut));
        args.push_back(field.substr(cut + 1));
        return args;
    }
    std::istringstream in(field);
    std::string word;
    while (in >> word) args.push_back(word);
    return args;
}

Transcript Transcript::parse(const std::string& text) {
    Transcript t;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // The last field has no tab after it. It is added even when empty, so a call without bytes
        // still has five fields.
        fields.push_back(line.substr(start));
        if (fields.size() != 5) throw std::runtime_error("bad transcript line: " + line);
        Call c;
        c.t_us = std::stoull(fields[0]);
        c.op = fields[1];
        c.status = std::stoll(fields[2]);
        c.args = split_args(c.op, fields[3]);
        c.data = unhex(fields[4]);
        t.add(std::move(c));
    }
    return t;
}

}  // namespace sim
