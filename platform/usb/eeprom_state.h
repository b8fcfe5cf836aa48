// Whether channel A can carry synchronous 245 FIFO mode, as far as the
// chip's type and its EEPROM tell. The EEPROM is read with control
// transfers alone, which need no claimed interface.
#pragma once

#include "platform/usb/usb_bus.h"

#include <ftdi.h>

namespace usb {

// On a context whose device is open (as after ftdi_usb_open_dev).
SyncFifo sync_fifo_state(ftdi_context* ftdi);
// On a device handle of libusb's alone; `release` is the device
// descriptor's bcdDevice, which tells the chip's type.
SyncFifo sync_fifo_state(libusb_device_handle* handle, uint16_t release);

}  // namespace usb
