// The lines on standard error that name the docking stations an open saw:
// the one it took among several and those it passed over, the stations it
// could not open, those attached when QUENDROLVAST_STATION or
// QUENDROLVAST_SERIAL names none of them, and, when there is none, the
// FT2232H chips attached under another product string; and, when asked
// for, the station opened.
#pragma once

#include "platform/station_wanted.h"
#include "platform/usb/channel_match.h"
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
// With QUENDROLVAST_VERBOSE=1: the station opened, with its EEPROM's state, even when it is the only one.
void print_station_opened(const DeviceInfo& station, SyncFifo state);
// None of several stations could be opened.
void print_station_refusals(const std::vector<Refused>& refused);
// `attached`: the stations, one or more.
void print_choice_mismatch(const StationWanted& wanted, const std::vector<const DeviceInfo*>& attached);

// The FT2232H chips among `devices` that carry none of the `stations`.
std::vector<const DeviceInfo*> other_ft2232h(const std::vector<DeviceInfo>& devices,
                                             const std::vector<ChannelRef>& stations);
// Names them, with path, product string and serial number, and tells how
// to make one a station for `description`; empty when there are none.
std::string other_ft2232h_note(const std::vector<const DeviceInfo*>& others, const std::string& description);
// No channel has the description: the bus could not be read, or nothing
// with it is attached; then the other FT2232H chips are named.
void print_nothing_found(const std::string& description, bool unreadable, const std::vector<const DeviceInfo*>& others);

}  // namespace usb
