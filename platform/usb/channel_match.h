// Finding a channel by its D2XX description: "<product> A", "<product> B", ...
// on a multi-channel chip, just "<product>" on a single-channel one.
#pragma once

#include "platform/station_wanted.h"
#include "platform/usb/usb_bus.h"

#include <cstddef>
#include <string>
#include <vector>

namespace usb {

struct ChannelRef {
    std::size_t device;  // index into the device list
    int channel;         // 0 = A
};

// Every channel with that description, in bus order.
std::vector<ChannelRef> find_channels(const std::vector<DeviceInfo>& devices, const std::string& description);
// The channels, in their order, of the devices that the value names.
std::vector<ChannelRef> wanted_among(const std::vector<ChannelRef>& channels, const std::vector<DeviceInfo>& devices,
                                     const StationWanted& wanted);

}  // namespace usb
