// The stations of a simulator directory. A directory holds one station, its
// files at the top (a directory of earlier releases, unchanged), or a bench
// of several: one subdirectory each, named by the USB path its station shows
// (1-1.2, 1-1.3, ...), each a simulator directory of its own with its own
// settings, flash and lock. A bench's own top-level files are no device.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

// The USB path that the one station of a single-station directory, or the
// default device, shows.
constexpr const char* kSingleStationPath = "1-1";

struct SimStation {
    std::string path;         // as quendrolvast-stations lists it
    std::string directory;    // its simulator directory
    std::string serial = {};  // usb_serial of its settings
    bool answers = false;     // attached, and channel A carries the description the tools open
};

// In port order. Throws std::runtime_error naming the directory unless it
// and every station's directory pass the ownership checks of a simulator
// directory, and when a station's settings do not parse.
std::vector<SimStation> sim_stations(const std::string& directory);

// A run's station: among those that answer, the one that the environment
// names, by the tools' rule (platform/station_wanted.h), else the first
// whose lock is free; else the first station, whose open then fails as it
// would on its own. Nothing when a name matches no station; standard error
// then lists those there are.
struct ChosenStation {
    std::string directory;
    bool claimed = false;  // this run holds the station's lock
};
std::optional<ChosenStation> choose_station(const std::string& directory);

}  // namespace sim
