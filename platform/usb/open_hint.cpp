#include "platform/usb/open_hint.h"

#include <cstdio>

namespace usb {
namespace {

const char* hint_format(OpenError error) {
    switch (error) {
    case OpenError::no_permission:
        return "usb: no permission to open the USB device of \"%s\": install docs/udev/70-quendrolvast.rules "
               "and replug the device (see docs/hardware.md)\n";
    case OpenError::busy:
        return "usb: \"%s\" is held by another program or by the ftdi_sio kernel driver: end that program or "
               "unbind ftdi_sio from the interface (see docs/hardware.md)\n";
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
