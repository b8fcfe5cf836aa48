/*
 * Builds a station's line for the list, deriving its state from the flags and FIFO result of its
 * inspection. Serial and path are escaped, so their bytes cannot add columns or lines.
 */
#include "stations/station_list.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

struct FifoWord {
    usb::SyncFifo state;
    const char* word;
};

// clang-format off
constexpr FifoWord kFifoWords[] = {
    {usb::SyncFifo::not_fifo,    "not-fifo"},
    {usb::SyncFifo::blank,       "eeprom-blank"},
    {usb::SyncFifo::unreadable,  "eeprom-unreadable"},
    {usb::SyncFifo::not_ft2232h, "not-ft2232h"},
};
// clang-format on

}  // namespace

std::string state_of(const usb::Inspected& seen) {
    std::string words;
    const auto add = [&words](const char* word) { words += (words.empty() ? "" : ",") + std::string(word); };
    if (seen.held) {
        add("busy");
    }
    if (seen.no_permission) {
        add("no-permission");
    } else {
        // A FIFO state missing from the table adds no word; if nothing else was added, the result
        // is "free", which main compares exactly.
        for (const FifoWord& f : kFifoWords) {
            if (f.state == seen.sync_fifo) {
                add(f.word);
            }
        }
    }
    return words.empty() ? "free" : words;
}

namespace {

// A serial number is whatever the device's descriptor holds: a tab or a
// line break in it must not make a column or a line of its own.
struct Escape {
    char c;
    const char* text;
};
// The backslash is escaped too, so that a backslash and a t in a serial stay distinct from a tab.
constexpr Escape kEscapes[] = {{'\\', "\\\\"}, {'\t', "\\t"}, {'\n', "\\n"}};

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const Escape* e =
            std::find_if(std::begin(kEscapes), std::end(kEscapes), [c](const Escape& x) { return x.c == c; });
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (e != std::end(kEscapes)) {
            out += e->text;
        } else if (byte < 0x20 || byte == 0x7f) {
            // Four characters and the terminating null: 0x1b becomes \x1b.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string station_line(const Station& station) {
    return (station.serial.empty() ? "-" : escaped(station.serial)) + '\t' + escaped(station.path) + '\t' +
           state_of(station.seen);
}
