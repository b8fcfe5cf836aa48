// The double's bus: the devices of bus.conf in the directory that
// USB_DOUBLE_DIR names (none when it is unset), loaded on first use, with
// their sysfs attributes written under <dir>/sys, and saved when the
// program ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/usb_double/ft2232h.h"

namespace usb_double {

constexpr const char* directory_variable = "USB_DOUBLE_DIR";
// The device address of the bus's first device; the others follow in order.
constexpr unsigned first_address = 2;

struct Bus {
    std::string directory;
    bool unreadable = false;  // libusb cannot start on it
    std::vector<std::unique_ptr<Device>> devices;
};

Bus& bus();

}  // namespace usb_double
