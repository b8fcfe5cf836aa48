#include "stations/station_list.h"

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
        for (const FifoWord& f : kFifoWords) {
            if (f.state == seen.sync_fifo) {
                add(f.word);
            }
        }
    }
    return words.empty() ? "free" : words;
}

std::string station_line(const Station& station) {
    return (station.serial.empty() ? "-" : station.serial) + '\t' + station.path + '\t' + state_of(station.seen);
}
