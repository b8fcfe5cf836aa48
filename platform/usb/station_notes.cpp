/*
 * Builds the messages on standard error that tell the user which station was taken, opened,
 * refused or not found. Small helpers put a device, an open error or an EEPROM state into words,
 * the print functions join these into one line, and print_line adds the prefix and the newline.
 * Stations are passed as pointers into the caller's device list, so that list must stay in place
 * until the message is out.
 */
#include "platform/usb/station_notes.h"

#include <algorithm>
#include <cstdio>

namespace usb {
namespace {

const char* reason(OpenError error) {
    switch (error) {
    case OpenError::busy:
        return "held by another program";
    case OpenError::no_permission:
        return "no permission";
    case OpenError::failed:
        return "could not be opened";
    }
    // Reached only by a value outside the enumerators; without it, such a value would run off the
    // end of the function.
    return "could not be opened";
}

// "DS0001 at 1-1.2": what quendrolvast-stations shows of it.
std::string name(const DeviceInfo& station) {
    std::string text = station.serial.empty() ? "a station without serial number" : station.serial;
    return station.path.empty() ? text : text + " at " + station.path;
}

std::string refusals(const std::vector<Refused>& refused) {
    std::string text;
    for (const Refused& r : refused) {
        // The separator is chosen while text still lacks this entry, so the first one gets none:
        // "DS0001 at 1-1.2 (no permission), DS0002 at 1-1.3 (held by another program)".
        text += (text.empty() ? "" : ", ") + name(*r.station) + " (" + reason(r.error) + ")";
    }
    return text;
}

std::string names(const std::vector<const DeviceInfo*>& stations) {
    std::string text;
    for (const DeviceInfo* station : stations) {
        text += (text.empty() ? "" : ", ") + name(*station);
    }
    return text;
}

// A state needs a row in the table below to be reported: print_station_opened adds no words for
// one that is missing.
struct EepromWords {
    SyncFifo state;
    const char* words;
};

// clang-format off
constexpr EepromWords kEepromWords[] = {
    {SyncFifo::ready,       "EEPROM: channel A set to 245 FIFO"},
    {SyncFifo::not_fifo,    "EEPROM: channel A not set to 245 FIFO"},
    {SyncFifo::blank,       "EEPROM: blank"},
    {SyncFifo::unreadable,  "EEPROM: unreadable or corrupt"},
    {SyncFifo::not_ft2232h, "not an FT2232H, so no EEPROM of one"},
};
// clang-format on

void print_line(const std::string& line) { std::fprintf(stderr, "usb: %s\n", line.c_str()); }

// "\"Dual RS232-HS\" at 1-1.4 (no serial number)".
std::string chip_name(const DeviceInfo& chip) {
    std::string text = chip.product.empty() ? "no product string" : '"' + chip.product + '"';
    text += " at " + (chip.path.empty() ? std::string("an unknown path") : chip.path);
    return text + (chip.serial.empty() ? " (no serial number)" : " (serial number " + chip.serial + ")");
}

// The product string whose channel A the description names: "Quendrolvast MCU A" -> "Quendrolvast MCU".
std::string product_of(const std::string& description) {
    const std::size_t n = description.size();
    // The length is tested first because n - 2 would wrap around on a shorter text. A description
    // without the " A" ending comes back whole.
    return n > 2 && description[n - 2] == ' ' && description[n - 1] == 'A' ? description.substr(0, n - 2) : description;
}

}  // namespace

void print_station_choice(const DeviceInfo& taken, const std::vector<Refused>& passed,
                          const std::vector<const DeviceInfo*>& seen) {
    std::vector<const DeviceInfo*> others;
    for (const DeviceInfo* station : seen) {
        const bool tried =
            std::any_of(passed.begin(), passed.end(), [&](const Refused& r) { return r.station == station; });
        // Stations are told apart by address, so two with the same or no serial number stay
        // distinct. For this, `taken` must refer to the very entry that `seen` points to; a copy
        // would be listed as also attached.
        if (station != &taken && !tried) {
            others.push_back(station);
        }
    }
    std::string line = "took the station " + name(taken);
    if (!passed.empty()) {
        line += ", passing over " + refusals(passed);
    }
    if (!others.empty()) {
        line += "; also attached: " + names(others);
    }
    print_line(line + "; to choose one, set " + kStationVariable +
               " to its serial number or USB path (quendrolvast-stations lists them)");
}

void print_station_opened(const DeviceInfo& station, SyncFifo state) {
    std::string line = "opened the station " + name(station);
    if (!station.node.empty()) {
        line += " (" + station.node + ")";
    }
    for (const EepromWords& e : kEepromWords) {
        if (e.state == state) {
            line += std::string("; ") + e.words;
        }
    }
    print_line(line);
}

void print_station_refusals(const std::vector<Refused>& refused) {
    print_line("none of the " + std::to_string(refused.size()) + " stations could be opened: " + refusals(refused));
}

void print_choice_mismatch(const StationWanted& wanted, const std::vector<const DeviceInfo*>& attached) {
    // The USB path is mentioned only when the variable accepts one, so a user of kSerialVariable
    // is not led to put a path there.
    print_line(std::string("no station has the serial number ") + (wanted.path_too ? "or USB path " : "") + "\"" +
               wanted.value + "\" that " + wanted.variable +
               " names (it must match exactly, case included); attached: " + names(attached));
}

// The pointers returned lead into `devices`, and dangle once that vector is destroyed or
// reallocated.
std::vector<const DeviceInfo*> other_ft2232h(const std::vector<DeviceInfo>& devices,
                                             const std::vector<ChannelRef>& stations) {
    std::vector<const DeviceInfo*> others;
    for (std::size_t d = 0; d < devices.size(); ++d) {
        // One listed channel is enough to make the whole device a station, so a chip whose channel
        // A matched is not reported again for its channel B.
        const bool station = std::any_of(stations.begin(), stations.end(),
                                         [d](const ChannelRef& channel) { return channel.device == d; });
        if (!station && is_ft2232h(devices[d].vendor, devices[d].product_id)) {
            others.push_back(&devices[d]);
        }
    }
    return others;
}

std::string other_ft2232h_note(const std::vector<const DeviceInfo*>& others, const std::string& description) {
    if (others.empty()) {
        return {};
    }
    std::string text = others.size() == 1 ? "an FT2232H (0403:6010) is attached under another product string: "
                                          : std::to_string(others.size()) +
                                                " FT2232H (0403:6010) are attached under other product strings: ";
    for (std::size_t i = 0; i < others.size(); ++i) {
        text += (i == 0 ? "" : ", ") + chip_name(*others[i]);
    }
    // The product string goes in without the channel letter, which description_of appends: writing
    // "Quendrolvast MCU A" would make channel A "Quendrolvast MCU A A". HARDWARE_DOC_PATH has to
    // be a string literal, since it is joined to its neighbours at compile time.
    return text + "; if one is a station, its EEPROM is blank or set for another use: write \"" +
           product_of(description) +
           "\" as its product string and channel A as 245 FIFO into it, then replug it (see " HARDWARE_DOC_PATH
           ", \"A station that is not found\")";
}

void print_nothing_found(const std::string& description, bool unreadable,
                         const std::vector<const DeviceInfo*>& others) {
    // This case has to come first: a bus that could not be listed yields no devices, so `others`
    // is empty too, and the next branch would send the user to check the cable.
    if (unreadable) {
        print_line("the USB bus cannot be read (libusb could not start or list it), so no \"" + description +
                   "\" was found");
    } else if (others.empty()) {
        print_line("no USB device \"" + description +
                   "\" is attached, nor an FT2232H (0403:6010) under another product string: check the cable "
                   "and the station's power (lsusb lists what is attached)");
    } else {
        print_line("no USB device \"" + description + "\" is attached; " + other_ft2232h_note(others, description));
    }
}

}  // namespace usb
