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
        return "usb: \"%s\" is held by another program or by the ftdi_sio kernel driver: end that program or "
               "unbind ftdi_sio from the interface (see " HARDWARE_DOC_PATH ")\n";
    case OpenError::failed:
        return nullptr;
    }
    return nullptr;
}

}  // namespace

void print_open_hint(OpenError error, const std::string& description) {
    if (const char* format = hint_format(error)) {
        std::fprintf(stderr, format, description.c_str());
    }
}

}  // namespace usb
