#include "platform/trace/line.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace trace {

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

// "59 a6" gives the two bytes 0x59 and 0xa6. A word that is not hex makes stoul throw, which
// parse_line() turns into its own error.
std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 3 + 1);
    std::istringstream in(text);
    std::string word;
    while (in >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return out;
}

std::string num(uint64_t value) { return std::to_string(value); }

std::string hex_arg(uint32_t value) {
    char text[16];
    // Two digits at least, more when needed: 0x5 gives "0x05" and 0x100 gives "0x100".
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string format_line(const Call& c) {
    std::string out = std::to_string(c.t_us) + '\t' + c.op + '\t' + std::to_string(c.status) + '\t';
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i) out += ' ';
        out += c.args[i];
    }
    // The data field's tab is written even without data, so a line has five fields, or six with an
    // end time.
    out += '\t' + hex(c.data);
    if (c.end_us != kNoEnd) out += '\t' + std::to_string(c.end_us);
    out += '\n';
    return out;
}

namespace {

// Arguments are separated by blanks, except for the open's description,
// which is written first and may hold blanks (the flag is then the last
// word), and a file's name, which is the only argument of its line.
std::vector<std::string> split_args(const std::string& op, const std::string& field) {
    std::vector<std::string> args;
    if (op == "FT_OpenEx") {
        // Cuts at the last blank: "Quendrolvast MCU A 2" gives "Quendrolvast MCU A" and "2", and
        // an empty description leaves " 2", which still gives two arguments.
        size_t cut = field.rfind(' ');
        if (cut == std::string::npos) throw std::runtime_error("bad FT_OpenEx line");
        args.push_back(field.substr(0, cut));
        args.push_back(field.substr(cut + 1));
        return args;
    }
    if (op == "file") return {field};
    std::istringstream in(field);
    std::string word;
    while (in >> word) args.push_back(word);
    return args;
}

}  // namespace

std::vector<std::string> tab_fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

bool parse_line(const std::string& line, Call& c) {
    if (line.empty() || line[0] == '#') return false;
    const std::vector<std::string> fields = tab_fields(line);
    if (fields.size() != 5 && fields.size() != 6) throw std::runtime_error("bad line: " + line);
    try {
        c.t_us = std::stoull(fields[0]);
        c.op = fields[1];
        c.status = std::stoll(fields[2]);
        c.args = split_args(c.op, fields[3]);
        c.data = unhex(fields[4]);
        c.end_us = fields.size() == 6 ? std::stoull(fields[5]) : kNoEnd;
    } catch (const std::logic_error&) {
        throw std::runtime_error("bad line: " + line);
    }
    return true;
}

}  // namespace trace
