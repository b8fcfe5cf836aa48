// The station that the environment asks the tools to open: by its serial
// number or its USB path (QUENDROLVAST_STATION), or by its serial number
// alone (QUENDROLVAST_SERIAL, the older name). QUENDROLVAST_STATION wins
// when both are set; an empty value is as unset.
#pragma once

#include "platform/usb/channel_match.h"
#include "platform/usb/usb_bus.h"

#include <optional>
#include <string>
#include <vector>

namespace usb {

constexpr const char* kStationVariable = "QUENDROLVAST_STATION";
constexpr const char* kSerialVariable = "QUENDROLVAST_SERIAL";

struct StationWanted {
    std::string value;
    const char* variable;  // the one that named it
    bool path_too;         // a USB path ("1-1.3") matches as well as a serial number
};

std::optional<StationWanted> station_wanted();
// The channels, in their order, of the devices that the value names.
std::vector<ChannelRef> wanted_among(const std::vector<ChannelRef>& channels, const std::vector<DeviceInfo>& devices,
                                     const StationWanted& wanted);

}  // namespace usb
