// The one line on standard error that tells a user how to mend a failed open.
#pragma once

#include "platform/usb/usb_bus.h"

#include <string>

namespace usb {

// Prints nothing for failures the user cannot mend.
void print_open_hint(OpenError error, const std::string& description);

}  // namespace usb
