// The lines on standard error that name the docking stations an open saw:
// the one it took among several and those it passed over, the stations it
// could not open, and those attached when QUENDROLVAST_STATION or
// QUENDROLVAST_SERIAL names none of them.
#pragma once

#include "platform/usb/station_choice.h"
#include "platform/usb/usb_bus.h"

#include <string>
#include <vector>

namespace usb {

// A station that an open tried and could not open.
struct Refused {
    const DeviceInfo* station;
    OpenError error;
};

// `taken` was opened after the `passed` ones; `seen` are all the stations, in bus order.
void print_station_choice(const DeviceInfo& taken, const std::vector<Refused>& passed,
                          const std::vector<const DeviceInfo*>& seen);
// None of several stations could be opened.
void print_station_refusals(const std::vector<Refused>& refused);
void print_choice_mismatch(const StationWanted& wanted, const std::vector<const DeviceInfo*>& attached);

}  // namespace usb
