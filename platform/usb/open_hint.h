// The lines on standard error that tell a user how to mend what the open
// found: a failed open, or a channel that cannot carry synchronous FIFO mode.
#pragma once

#include "platform/usb/usb_bus.h"

#include <string>

namespace usb {

// Prints nothing for failures the user cannot mend.
void print_open_hint(OpenError error, const std::string& description, const DeviceInfo& device);
// Prints nothing when channel A is ready for synchronous 245 FIFO mode.
void print_sync_fifo_warning(SyncFifo state, const std::string& description);

}  // namespace usb
