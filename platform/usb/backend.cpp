#include "platform/usb/backend.h"

#include "platform/station_report.h"
#include "platform/station_wanted.h"
#include "platform/usb/channel_match.h"
#include "platform/usb/open_hint.h"
#include "platform/usb/station_notes.h"
#include "platform/verbose.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace usb {

Backend::Backend(Bus& bus) : bus_(bus) {}

template <class Operation>
FT_STATUS Backend::on_open(FT_HANDLE handle, Operation operation) {
    // The pointer leads into the registry's own map, so it holds only until the handle is removed.
    Channel* channel = open_.find(handle);
    return channel ? operation(*channel) : FT_INVALID_HANDLE;
}

namespace {

// The result points into `devices`, which must outlive it unchanged. A device with two matching
// channels appears twice.
std::vector<const DeviceInfo*> stations_of(const std::vector<DeviceInfo>& devices,
                                           const std::vector<ChannelRef>& channels) {
    std::vector<const DeviceInfo*> stations;
    for (const ChannelRef& channel : channels) {
        stations.push_back(&devices[channel.device]);
    }
    return stations;
}

// One hint for each way of failing, in the order they first occurred.
void print_open_hints(const std::vector<Refused>& refused, const std::string& description) {
    // Refusals of busy, busy, no_permission print two hints, the busy one naming the first station
    // that was busy.
    std::vector<OpenError> told;
    for (const Refused& r : refused) {
        if (std::find(told.begin(), told.end(), r.error) == told.end()) {
            print_open_hint(r.error, description, *r.station);
            told.push_back(r.error);
        }
    }
}

}  // namespace

FT_STATUS Backend::open_ex(PVOID arg, DWORD flags, FT_HANDLE* handle) {
    if (flags != FT_OPEN_BY_DESCRIPTION || !arg || !handle) {
        return FT_INVALID_PARAMETER;
    }
    const std::string description(static_cast<const char*>(arg));
    const std::vector<DeviceInfo> devices = bus_.devices();
    const std::vector<ChannelRef> all = find_channels(devices, description);
    if (all.empty()) {
        print_nothing_found(description, bus_.unreadable(), other_ft2232h(devices, all));
        return FT_DEVICE_NOT_FOUND;
    }
    const std::optional<StationWanted> wanted = station_wanted();
    const std::vector<ChannelRef> found = wanted ? wanted_among(all, devices, *wanted) : all;
    if (found.empty()) {
        if (wanted) {
            print_choice_mismatch(*wanted, stations_of(devices, all));
        }
        return FT_DEVICE_NOT_FOUND;
    }
    // A device that is busy or not permitted leaves the choice to the next one.
    std::vector<Refused> refused;
    for (const ChannelRef& channel : found) {
        Opened opened = bus_.open(channel.device, channel.channel);
        if (opened.port) {
            if (found.size() > 1 && station_choice_told()) {
                print_station_choice(devices[channel.device], refused, stations_of(devices, found));
            }
            if (verbose_notes()) {
                print_station_opened(devices[channel.device], opened.sync_fifo);
            }
            print_sync_fifo_warning(opened.sync_fifo, description);
            *handle = open_.add(Channel(std::move(opened.port), bus_));
            return FT_OK;
        }
        refused.push_back({&devices[channel.device], opened.error});
    }
    if (found.size() > 1) {
        print_station_refusals(refused);
    }
    print_open_hints(refused, description);
    return FT_DEVICE_NOT_OPENED;
}

FT_STATUS Backend::close(FT_HANDLE handle) {
    return on_open(handle, [&](Channel& channel) {
        // The status is taken first because removal destroys the channel. The handle goes even if
        // closing failed, so a second close gives FT_INVALID_HANDLE.
        const FT_STATUS status = channel.close();
        open_.remove(handle);
        return status;
    });
}

FT_STATUS Backend::read(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD got) {
    return on_open(handle, [&](Channel& channel) -> FT_STATUS {
        // A null buffer passes when the count is 0. A handle that is not open is reported before
        // bad pointers are.
        if (!got || (!buffer && count > 0)) {
            return FT_INVALID_PARAMETER;
        }
        return channel.read(static_cast<uint8_t*>(buffer), count, *got);
    });
}

FT_STATUS Backend::write(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD sent) {
    return on_open(handle, [&](Channel& channel) -> FT_STATUS {
        if (!sent || (!buffer && count > 0)) {
            return FT_INVALID_PARAMETER;
        }
        return channel.write(static_cast<const uint8_t*>(buffer), count, *sent);
    });
}

FT_STATUS Backend::set_bit_mode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
    return on_open(handle, [&](Channel& channel) { return channel.set_bit_mode(mask, mode); });
}

FT_STATUS Backend::set_usb_parameters(FT_HANDLE handle, ULONG in, ULONG out) {
    return on_open(handle, [&](Channel& channel) { return channel.set_transfer_sizes(in, out); });
}

FT_STATUS Backend::set_flow_control(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) {
    return on_open(handle, [&](Channel& channel) { return channel.set_flow_control(mode, xon, xoff); });
}

FT_STATUS Backend::set_chars(FT_HANDLE handle, UCHAR event, UCHAR event_enabled, UCHAR error, UCHAR error_enabled) {
    return on_open(handle,
                   [&](Channel& channel) { return channel.set_chars(event, event_enabled, error, error_enabled); });
}

FT_STATUS Backend::set_timeouts(FT_HANDLE handle, ULONG read_ms, ULONG write_ms) {
    return on_open(handle, [&](Channel& channel) {
        // This only stores the limits, so it cannot fail on an open handle.
        channel.set_timeouts(read_ms, write_ms);
        return FT_OK;
    });
}

FT_STATUS Backend::set_latency_timer(FT_HANDLE handle, UCHAR ms) {
    return on_open(handle, [&](Channel& channel) { return channel.set_latency_timer(ms); });
}

FT_STATUS Backend::purge(FT_HANDLE handle, ULONG mask) {
    return on_open(handle, [&](Channel& channel) { return channel.purge(mask); });
}

FT_STATUS Backend::get_queue_status(FT_HANDLE handle, DWORD* waiting) {
    return on_open(handle, [&](Channel& channel) -> FT_STATUS {
        // Checked before the channel fetches from the chip and changes its queue.
        if (!waiting) {
            return FT_INVALID_PARAMETER;
        }
        return channel.queue_status(*waiting);
    });
}

}  // namespace usb
