// The stations on the USB bus: every device whose channel A carries the
// MCU's description, in bus order, looked at without claiming any interface.
#include "link/mcu_commands.h"
#include "platform/usb/channel_match.h"
#include "platform/usb/libusb_bus.h"
#include "platform/usb/station_notes.h"
#include "stations/attached.h"

Attached attached_stations() {
    usb::Bus& bus = usb::system_bus();
    const std::vector<usb::DeviceInfo> devices = bus.devices();
    const std::vector<usb::ChannelRef> channels = usb::find_channels(devices, kMcuDescription);
    Attached attached;
    for (const usb::ChannelRef& channel : channels) {
        const usb::DeviceInfo& device = devices[channel.device];
        attached.stations.push_back({device.serial, device.path, bus.inspect(channel.device, channel.channel)});
    }
    attached.others = usb::other_ft2232h_note(usb::other_ft2232h(devices, channels), kMcuDescription);
    attached.unreadable = bus.unreadable();
    return attached;
}
