#include "platform/usb/eeprom_state.h"

#include <memory>

namespace usb {
namespace {

constexpr uint16_t kFt2232hRelease = 0x0700;  // bcdDevice of every FT2232H

struct FtdiFree {
    void operator()(ftdi_context* ftdi) const { ftdi_free(ftdi); }
};

}  // namespace

// Synchronous 245 FIFO runs on an FT2232H whose EEPROM sets channel A to
// 245 FIFO; elsewhere the chip takes the mode and moves no data.
SyncFifo sync_fifo_state(ftdi_context* ftdi) {
    if (ftdi->type != TYPE_2232H) {
        return SyncFifo::not_ft2232h;
    }
    if (ftdi_read_eeprom(ftdi) != 0) {
        return SyncFifo::unreadable;
    }
    int size = 0;
    if (ftdi_get_eeprom_value(ftdi, CHIP_SIZE, &size) != 0 || size < 0) {
        return SyncFifo::blank;
    }
    int channel_a = 0;
    if (ftdi_eeprom_decode(ftdi, 0) != 0 || ftdi_get_eeprom_value(ftdi, CHANNEL_A_TYPE, &channel_a) != 0) {
        return SyncFifo::unreadable;
    }
    return channel_a == CHANNEL_IS_FIFO ? SyncFifo::ready : SyncFifo::not_fifo;
}

SyncFifo sync_fifo_state(libusb_device_handle* handle, uint16_t release) {
    if (release != kFt2232hRelease) {
        return SyncFifo::not_ft2232h;
    }
    const std::unique_ptr<ftdi_context, FtdiFree> ftdi(ftdi_new());
    if (!ftdi) {
        return SyncFifo::unreadable;
    }
    // libftdi reads and decodes the EEPROM on any handle it is given; the
    // type is what ftdi_usb_open_dev would have found in bcdDevice.
    ftdi->type = TYPE_2232H;
    ftdi_set_usbdev(ftdi.get(), handle);
    const SyncFifo state = sync_fifo_state(ftdi.get());
    ftdi_set_usbdev(ftdi.get(), nullptr);  // the handle stays the caller's
    return state;
}

}  // namespace usb
