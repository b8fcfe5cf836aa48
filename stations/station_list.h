// A docking station as quendrolvast-stations lists it (stations/attached.h
// finds them), and its line in the list.
#pragma once

#include "platform/usb/usb_bus.h"

#include <string>
#include <vector>

struct Station {
    std::string serial;  // the USB serial number; empty when the device has none
    std::string path;    // the device's name under /sys/bus/usb/devices
    usb::Inspected seen;
};

// "free" when a tool can open the station and its FIFO carries data, else
// what stands in the way, comma-separated in this order: "busy",
// "no-permission", then the EEPROM's "not-fifo", "eeprom-blank",
// "eeprom-unreadable" or the chip's "not-ft2232h". Without permission the
// EEPROM cannot be read, so no EEPROM word follows "no-permission".
std::string state_of(const usb::Inspected& seen);

// One line: serial number ("-" when there is none), path and state, separated by tabs.
std::string station_line(const Station& station);
