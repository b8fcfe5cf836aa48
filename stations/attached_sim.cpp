// The stations of the simulator directory (sim/stations.h) that answer,
// busy while a run holds its lock. A simulated chip is always a
// synchronous-FIFO FT2232H with a good EEPROM.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "sim/directory.h"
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
            if (!station.answers) continue;
            usb::Inspected seen;
            seen.held = held(station.directory + "/lock");
            attached.stations.push_back({station.serial, station.path, seen});
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simulator: %s\n", e.what());
        std::exit(70);
    }
    return attached;
}
