#include "tests/usb_double/record.h"

#include <algorithm>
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
    // One event a line: a line break in the details is written as \n.
    std::fprintf(file, "%llu\t%s\t%s\t", static_cast<unsigned long long>(t_us), device.c_str(), what.c_str());
    // The details end at a NUL, as they did when printed as a C string.
    const std::size_t size = std::min(details.find('\0'), details.size());
    for (std::size_t at = 0; at < size;) {
        const std::size_t end = std::min(details.find('\n', at), size);
        std::fwrite(details.data() + at, 1, end - at, file);
        if (end < size) std::fputs("\\n", file);
        at = end + 1;
    }
    std::fputc('\n', file);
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
