#include "platform/station_wanted.h"

#include <cstdlib>

std::optional<StationWanted> station_wanted() {
    for (const StationWanted& by : {StationWanted{"", kStationVariable, true}, {"", kSerialVariable, false}}) {
        const char* value = std::getenv(by.variable);
        if (value && *value) {
            return StationWanted{value, by.variable, by.path_too};
        }
    }
    return std::nullopt;
}

bool names_station(const StationWanted& wanted, const std::string& serial, const std::string& path) {
    return serial == wanted.value || (wanted.path_too && !path.empty() && path == wanted.value);
}
