// The USB bus of this machine, through libusb-1.0 and libftdi1.
#pragma once

#include "platform/usb/usb_bus.h"

namespace usb {

// One per process; it outlives every object created after its first use.
Bus& system_bus();

}  // namespace usb
