/*
 * Finds the stations in a simulator directory and picks the one a run uses. sim_stations takes the
 * subdirectories named like USB paths, or the directory itself when there are none, and fills in
 * what their settings say. choose_station walks that sorted list and tries the lock of a station
 * only when it is about to settle on it.
 */
#include "sim/stations.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/station_wanted.h"
#include "sim/directory.h"
#include "sim/host_files.h"

namespace sim {

namespace {

// The bus number and the ports of a USB path such as 1-1.2, or nothing for
// a name that is none.
std::optional<std::vector<unsigned long>> path_numbers(const std::string& name) {
    // "1-1.2" gives {1, 1, 2}. "1" has no port and "1-" ends without a number, so neither is a
    // path.
    std::vector<unsigned long> numbers;
    for (std::size_t at = 0;;) {
        std::size_t end = at;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
        // Three digits at most also keep std::stoul from overflowing.
        if (end == at || end - at > 3) return std::nullopt;
        numbers.push_back(std::stoul(name.substr(at, end - at)));
        if (end == name.size()) break;
        if (name[end] != (numbers.size() == 1 ? '-' : '.')) return std::nullopt;
        at = end + 1;
    }
    if (numbers.size() < 2) return std::nullopt;
    return numbers;
}

}  // namespace

std::vector<SimStation> sim_stations(const std::string& directory) {
    require_private_directory(directory, kDirectoryVariable);
    std::vector<std::pair<std::vector<unsigned long>, SimStation>> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        const std::string name = entry.path().filename().string();
        const auto numbers = path_numbers(name);
        if (numbers && entry.is_directory(ignored)) found.push_back({*numbers, {name, directory + "/" + name}});
    }
    // This also keeps the result from being empty, which choose_station relies on when it takes
    // the front.
    if (found.empty()) found.push_back({{}, {kSingleStationPath, directory}});
    // Compared as numbers, not text, so 1-1.2 comes before 1-1.10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SimStation> stations;
    for (auto& [numbers, station] : found) {
        require_private_directory(station.directory, kDirectoryVariable);
        const Settings settings = load_settings(station.directory);
        station.serial = settings.usb_serial;
        // A default-constructed Settings supplies the expected description.
        station.answers = settings.attached && settings.description == Settings{}.description;
        stations.push_back(std::move(station));
    }
    return stations;
}

std::optional<ChosenStation> choose_station(const std::string& directory) {
    const std::vector<SimStation> stations = sim_stations(directory);
    const std::optional<StationWanted> wanted = station_wanted();
    if (!wanted) {
        for (const SimStation& station : stations)
            if (station.answers && claim_directory(station.directory)) return ChosenStation{station.directory, true};
        // Reached when no answering station could be claimed. The first may not answer at all, so
        // its lock may not have been tried yet.
        const std::string& first = stations.front().directory;
        return ChosenStation{first, claim_directory(first)};
    }
    std::string listed;
    for (const SimStation& station : stations) {
        if (!station.answers) continue;
        // A named station is returned even if its lock is taken, with claimed false; no other
        // station stands in for it.
        if (names_station(*wanted, station.serial, station.path))
            return ChosenStation{station.directory, claim_directory(station.directory)};
        listed += " " + (station.serial.empty() ? std::string("-") : station.serial) + " " + station.path + ";";
    }
    // Drops the last ';', leaving for example " A1 1-1.2; - 1-1.3", where '-' marks an empty
    // serial.
    if (!listed.empty()) listed.pop_back();
    std::fprintf(stderr, "simulator: %s=%s matches no station in %s; there are:%s\n", wanted->variable,
                 wanted->value.c_str(), directory.c_str(), listed.empty() ? " none" : listed.c_str());
    return std::nullopt;
}

}  // namespace sim
