// The stations this build of quendrolvast-stations can reach: on the USB
// bus (stations/attached_usb.cpp), or in the simulator's directory
// (stations/attached_sim.cpp).
#pragma once

#include <string>
#include <vector>

#include "stations/station_list.h"

struct Attached {
    std::vector<Station> stations;
    bool unreadable = false;  // the bus could not be read at all
    // The note that names the FT2232H chips attached under another product
    // string; empty when there are none.
    std::string others = {};
};

Attached attached_stations();
