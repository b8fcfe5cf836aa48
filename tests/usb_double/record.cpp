#include "tests/usb_double/record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "tests/usb_double/virtual_clock.h"

namespace usb_double {
bool record_data = true;

namespace {
std::FILE* file = nullptr;
}

void open_record(const std::string& path) {
    file = std::fopen(path.c_str(), "w");
    // Line by line: a program that a signal ends keeps its record.
    if (file) std::setvbuf(file, nullptr, _IOLBF, 0);
}

void record(const std::string& device, const std::string& what, const std::string& details, uint64_t t_us) {
    if (!file) return;
    if (t_us == UINT64_MAX) t_us = now_ns() / 1000;
    // One event a line: a line break in the details is written as \n. The
    // pieces go into the stream's buffer under one lock, so that a transfer
    // costs no formatting of its own and lines of two threads do not mix.
    char number[24];
    const char* const number_end = std::to_chars(number, number + sizeof number, t_us).ptr;
    flockfile(file);
    fwrite_unlocked(number, 1, static_cast<std::size_t>(number_end - number), file);
    for (const std::string* field : {&device, &what}) {
        putc_unlocked('\t', file);
        fputs_unlocked(field->c_str(), file);
    }
    putc_unlocked('\t', file);
    // The details end at a NUL, as they did when printed as a C string.
    const std::size_t size = std::min(details.find('\0'), details.size());
    for (std::size_t at = 0; at < size;) {
        const std::size_t end = std::min(details.find('\n', at), size);
        fwrite_unlocked(details.data() + at, 1, end - at, file);
        if (end < size) fputs_unlocked("\\n", file);
        at = end + 1;
    }
    putc_unlocked('\n', file);
    funlockfile(file);
}

void close_record() {
    if (file) std::fclose(file);
    file = nullptr;
}

std::string hex_bytes(const unsigned char* data, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string hex_value(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

}  // namespace usb_double
