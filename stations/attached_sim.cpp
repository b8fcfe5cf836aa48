// The stations of the simulator directory (sim/stations.h): each whose
// device is attached and whose channel A carries the MCU's description,
// busy while a run holds its lock. A simulated chip is always a
// synchronous-FIFO FT2232H with a good EEPROM.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "link/mcu_commands.h"
#include "sim/directory.h"
#include "sim/host_files.h"
#include "sim/stations.h"
#include "stations/attached.h"

namespace {

// The lock is tried, shared and for a moment, as a look at a USB interface
// driver would tell that another program has claimed it.
bool held(const std::string& lock) {
    const int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;  // no run has ever had it
    const bool taken = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return taken;
}

}  // namespace

Attached attached_stations() {
    Attached attached;
    const char* directory = std::getenv(sim::kDirectoryVariable);
    if (!directory || !*directory) {
        attached.stations.push_back({"", sim::kSingleStationPath, {}});
        return attached;
    }
    try {
        for (const sim::SimStation& station : sim::sim_stations(directory)) {
            sim::require_private_directory(station.directory, sim::kDirectoryVariable);
            const sim::Settings settings = sim::load_settings(station.directory);
            if (!settings.attached || settings.description != kMcuDescription) continue;
            usb::Inspected seen;
            seen.held = held(station.directory + "/lock");
            attached.stations.push_back({settings.usb_serial, station.path, seen});
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simulator: %s\n", e.what());
        std::exit(70);
    }
    return attached;
}
