/*
 * Reads from the environment which station to open, and narrows a channel list to the devices
 * which that value names.
 */
#include "platform/usb/station_choice.h"

#include <cstdlib>

namespace usb {
namespace {

bool matches(const DeviceInfo& device, const StationWanted& wanted) {
    // With path_too false, "1-1.3" matches only a device that has this text as its serial number.
    return device.serial == wanted.value || (wanted.path_too && !device.path.empty() && device.path == wanted.value);
}

}  // namespace

std::optional<StationWanted> station_wanted() {
    // The order is the precedence: the first variable with a non-empty value returns before the
    // next is read.
    for (const StationWanted& by : {StationWanted{"", kStationVariable, true}, {"", kSerialVariable, false}}) {
        const char* value = std::getenv(by.variable);
        if (value && *value) {
            return StationWanted{value, by.variable, by.path_too};
        }
    }
    return std::nullopt;
}

std::vector<ChannelRef> wanted_among(const std::vector<ChannelRef>& channels, const std::vector<DeviceInfo>& devices,
                                     const StationWanted& wanted) {
    std::vector<ChannelRef> kept;
    for (const ChannelRef& channel : channels) {
        if (matches(devices[channel.device], wanted)) {
            kept.push_back(channel);
        }
    }
    return kept;
}

}  // namespace usb
