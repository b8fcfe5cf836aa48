/*
 * Turns a description into the channels that carry it, by building each channel's own description
 * and comparing the two whole. The results hold indexes, so wanted_among needs the same device
 * list, unchanged, that find_channels searched.
 */
#include "platform/usb/channel_match.h"

#include <algorithm>

namespace usb {
namespace {

// libftdi addresses interfaces A to D only.
constexpr int kMaxChannels = 4;

std::string description_of(const DeviceInfo& device, int channel) {
    if (device.interfaces <= 1) {
        return device.product;
    }
    // Channel 1 of a two-interface "Quendrolvast MCU" gives "Quendrolvast MCU B".
    return device.product + ' ' + static_cast<char>('A' + channel);
}

}  // namespace

std::vector<ChannelRef> find_channels(const std::vector<DeviceInfo>& devices, const std::string& description) {
    std::vector<ChannelRef> found;
    for (std::size_t d = 0; d < devices.size(); ++d) {
        if (devices[d].product.empty()) {
            continue;
        }
        // An interface count of 0, which the bus reports when the configuration descriptor cannot
        // be read, still gets one channel, without a letter.
        const int channels = std::clamp(devices[d].interfaces, 1, kMaxChannels);
        for (int c = 0; c < channels; ++c) {
            if (description_of(devices[d], c) == description) {
                found.push_back({d, c});
            }
        }
    }
    return found;
}

std::vector<ChannelRef> wanted_among(const std::vector<ChannelRef>& channels, const std::vector<DeviceInfo>& devices,
                                     const StationWanted& wanted) {
    std::vector<ChannelRef> kept;
    for (const ChannelRef& channel : channels) {
        if (names_station(wanted, devices[channel.device].serial, devices[channel.device].path)) {
            kept.push_back(channel);
        }
    }
    return kept;
}

}  // namespace usb
