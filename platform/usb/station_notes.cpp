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

void print_line(const std::string& line) { std::fprintf(stderr, "usb: %s\n", line.c_str()); }

}  // namespace

void print_station_choice(const DeviceInfo& taken, const std::vector<Refused>& passed,
                          const std::vector<const DeviceInfo*>& seen) {
    std::vector<const DeviceInfo*> others;
    for (const DeviceInfo* station : seen) {
        const bool tried =
            std::any_of(passed.begin(), passed.end(), [&](const Refused& r) { return r.station == station; });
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

void print_station_refusals(const std::vector<Refused>& refused) {
    print_line("none of the " + std::to_string(refused.size()) + " stations could be opened: " + refusals(refused));
}

void print_choice_mismatch(const StationWanted& wanted, const std::vector<const DeviceInfo*>& attached) {
    print_line(std::string("no station has the serial number ") + (wanted.path_too ? "or USB path " : "") + "\"" +
               wanted.value + "\" that " + wanted.variable + " names (it must match exactly, case included); " +
               (attached.empty() ? std::string("no station is attached") : "attached: " + names(attached)));
}

}  // namespace usb
