// quendrolvast-stations: lists the attached docking stations and what each
// one's state is, and acts on none: no interface is claimed, so the kernel's
// serial driver stays bound, and only control transfers reach the chip.
#include <cstdio>
#include <cstring>

#include "link/mcu_commands.h"
#include "platform/usb/libusb_bus.h"
#include "stations/station_list.h"

namespace {

constexpr int kListed = 0;
constexpr int kNoneAttached = 1;
constexpr int kUsage = 2;
constexpr int kBusUnreadable = 3;

constexpr const char* kUsageText =
    "Usage: quendrolvast-stations\n"
    "Lists the attached docking stations, one line each: serial number, USB path, state.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
        std::fputs(kUsageText, help ? stdout : stderr);
        return help ? kListed : kUsage;
    }
    usb::Bus& bus = usb::system_bus();
    std::string others;
    const std::vector<Station> stations = list_stations(bus, &others);
    if (bus.unreadable()) {
        std::fputs("quendrolvast-stations: the USB bus cannot be read (libusb could not start or list it)\n", stderr);
        return kBusUnreadable;
    }
    for (const Station& station : stations) {
        std::printf("%s\n", station_line(station).c_str());
    }
    // Standard output lists stations only: scripts loop over it.
    if (stations.empty()) {
        std::fprintf(stderr, "quendrolvast-stations: no station is attached (no USB device with \"%s\")%s%s\n",
                     kMcuDescription, others.empty() ? "" : "; ", others.c_str());
        return kNoneAttached;
    }
    if (!others.empty()) {
        std::fprintf(stderr, "quendrolvast-stations: not a station: %s\n", others.c_str());
    }
    return kListed;
}
