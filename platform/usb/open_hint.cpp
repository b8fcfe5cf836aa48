#include "platform/usb/open_hint.h"

#include <cstdio>

// The build names the installed rule and docs by their full paths.
#if !defined(UDEV_RULE_PATH) || !defined(HARDWARE_DOC_PATH)
#error "UDEV_RULE_PATH and HARDWARE_DOC_PATH must be set by the build"
#endif

namespace usb {
namespace {

const char* hint_format(OpenError error) {
    switch (error) {
    case OpenError::no_permission:
        return "usb: no permission to open the USB device of \"%s\": the udev rule " UDEV_RULE_PATH
               " is missing or not yet applied; install it, reload the rules and replug the device "
               "(see " HARDWARE_DOC_PATH ")\n";
    case OpenError::busy:
        return "usb: \"%s\" is held by another program: end the other program that uses the device "
               "(see " HARDWARE_DOC_PATH ")\n";
    case OpenError::failed:
        return nullptr;
    }
    return nullptr;
}

const char* warning_format(SyncFifo state) {
    switch (state) {
    case SyncFifo::ready:
        return nullptr;
    case SyncFifo::not_ft2232h:
        return "usb: warning: \"%s\" is not on an FT2232H, so synchronous FIFO mode will carry no data "
               "(see docs/hardware.md)\n";
    case SyncFifo::not_fifo:
        return "usb: warning: the EEPROM of \"%s\" does not set channel A to 245 FIFO, so synchronous FIFO mode "
               "will carry no data: set channel A to 245 FIFO in the EEPROM (see docs/hardware.md)\n";
    case SyncFifo::blank:
        return "usb: warning: the EEPROM of \"%s\" is blank; synchronous FIFO mode needs channel A set to "
               "245 FIFO in it (see docs/hardware.md)\n";
    case SyncFifo::unreadable:
        return "usb: warning: the EEPROM of \"%s\" could not be read or is corrupt; synchronous FIFO mode needs "
               "channel A set to 245 FIFO in it (see docs/hardware.md)\n";
    }
    return nullptr;
}

void print(const char* format, const std::string& description) {
    if (format) {
        std::fprintf(stderr, format, description.c_str());
    }
}

}  // namespace

void print_open_hint(OpenError error, const std::string& description, const DeviceInfo&) {
    print(hint_format(error), description);
}

void print_sync_fifo_warning(SyncFifo state, const std::string& description) {
    print(warning_format(state), description);
}

}  // namespace usb
