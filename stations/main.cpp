// quendrolvast-stations: lists the attached docking stations and what each
// one's state is, and acts on none: no interface is claimed, so the kernel's
// serial driver stays bound, and only control transfers reach the chip.
// With --each, runs a command once per free station, all at once.
#include <cstdio>
#include <cstring>

#include "link/mcu_commands.h"
#include "stations/attached.h"
#include "stations/each.h"

namespace {

constexpr int kListed = 0;
constexpr int kNoneAttached = 1;
constexpr int kUsage = 2;
constexpr int kBusUnreadable = 3;

constexpr const char* kUsageText =
    "Usage: quendrolvast-stations\n"
    "       quendrolvast-stations --each COMMAND [ARGS...]\n"
    "Lists the attached docking stations, one line each: serial number, USB path, state.\n"
    "With --each, runs COMMAND once per free station, all at once, each with QUENDROLVAST_STATION\n"
    "set to its station's USB path, and prints a summary when all have ended.\n";

bool is_help(const char* arg) { return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0; }

}  // namespace

int main(int argc, char** argv) {
    const bool each = argc > 2 && std::strcmp(argv[1], "--each") == 0;
    if (argc > 1 && !each) {
        const bool help = argc == 2 && is_help(argv[1]);
        std::fputs(kUsageText, help ? stdout : stderr);
        return help ? kListed : kUsage;
    }
    const Attached attached = attached_stations();
    if (attached.unreadable) {
        std::fputs("quendrolvast-stations: the USB bus cannot be read (libusb could not start or list it)\n", stderr);
        return kBusUnreadable;
    }
    // Standard output lists stations only: scripts loop over it.
    const std::string& others = attached.others;
    if (attached.stations.empty()) {
        std::fprintf(stderr, "quendrolvast-stations: no station is attached (no USB device with \"%s\")%s%s\n",
                     kMcuDescription, others.empty() ? "" : "; ", others.c_str());
        return kNoneAttached;
    }
    if (!others.empty()) {
        std::fprintf(stderr, "quendrolvast-stations: not a station: %s\n", others.c_str());
    }
    if (!each) {
        for (const Station& station : attached.stations) {
            std::printf("%s\n", station_line(station).c_str());
        }
        return kListed;
    }
    std::vector<Station> free;
    for (const Station& station : attached.stations) {
        if (state_of(station.seen) == "free") free.push_back(station);
    }
    if (free.empty()) {
        std::fputs("quendrolvast-stations: no station is free; attached:\n", stderr);
        for (const Station& station : attached.stations) std::fprintf(stderr, "%s\n", station_line(station).c_str());
        return kNoneAttached;
    }
    std::fflush(stdout);
    return run_each(free, argv + 2);
}
