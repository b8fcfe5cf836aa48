// The station that the environment asks the tools to open, whatever the
// transport: by its serial number or its USB path (QUENDROLVAST_STATION),
// or by its serial number alone (QUENDROLVAST_SERIAL, the older name).
// QUENDROLVAST_STATION wins when both are set; an empty value is as unset.
#pragma once

#include <optional>
#include <string>

constexpr const char* kStationVariable = "QUENDROLVAST_STATION";
constexpr const char* kSerialVariable = "QUENDROLVAST_SERIAL";

struct StationWanted {
    std::string value;
    const char* variable;  // the one that named it
    bool path_too;         // a USB path ("1-1.3") matches as well as a serial number
};

std::optional<StationWanted> station_wanted();
// Whether the value names the station with that serial number and USB path
// (either may be empty: unknown).
bool names_station(const StationWanted& wanted, const std::string& serial, const std::string& path);
