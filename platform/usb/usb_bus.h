// The few USB operations the D2XX backend needs. Production puts libusb and
// libftdi behind them; the unit tests put a scripted fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace usb {

// An attached USB device that is not a hub and has a product string; an
// FT2232H is listed without one too, so that a user can be told of it.
struct DeviceInfo {
    std::string product;
    int interfaces = 1;       // an FTDI chip has one per channel: 2 on the FT2232H
    std::string serial = {};  // the USB serial number; empty when the device has none
    std::string path = {};    // its name under /sys/bus/usb/devices: bus, then ports ("1-1.2"); empty if unknown
    std::string node = {};    // its node under /dev/bus/usb, which libusb opens
    uint16_t vendor = 0, product_id = 0;  // the IDs of its device descriptor
};

// The IDs that an FT2232H carries unless its EEPROM sets others.
constexpr uint16_t kFtdiVendor = 0x0403;
constexpr uint16_t kFt2232hProduct = 0x6010;

inline bool is_ft2232h(uint16_t vendor, uint16_t product_id) {
    return vendor == kFtdiVendor && product_id == kFt2232hProduct;
}

enum class Queues { rx, tx, both };

// One opened channel of an FTDI chip. Like libftdi, each call returns a
// negative value on failure. Modes and flow-control values are the chip's
// own, which are also D2XX's.
class Port {
public:
    virtual ~Port() = default;
    // Bytes read, 0 when the chip had nothing to send in its latency period.
    virtual int read(uint8_t* data, int size) = 0;
    // Bytes written within timeout_ms (fewer, down to 0, when it ran out).
    virtual int write(const uint8_t* data, int size, uint32_t timeout_ms) = 0;
    virtual unsigned packet_size() const = 0;
    virtual int set_bit_mode(uint8_t mask, uint8_t mode) = 0;
    virtual int set_read_chunk(unsigned size) = 0;
    virtual int set_flow_control(uint16_t mode, uint8_t xon, uint8_t xoff) = 0;
    virtual int set_event_char(uint8_t character, bool enabled) = 0;
    virtual int set_error_char(uint8_t character, bool enabled) = 0;
    virtual int set_latency_timer(uint8_t ms) = 0;
    virtual int flush(Queues queues) = 0;
    virtual int close() = 0;
};

// Why an open failed; the first two are for the user to mend.
enum class OpenError { no_permission, busy, failed };

// Whether channel A can carry synchronous 245 FIFO mode, as far as the
// chip's type and its EEPROM tell.
enum class SyncFifo { ready, not_ft2232h, not_fifo, blank, unreadable };

// What a look at a channel tells without claiming its interface, which
// would detach the kernel's serial driver from it.
struct Inspected {
    bool held = false;           // another program has claimed the interface
    bool no_permission = false;  // the device node may not be opened; the EEPROM is then unknown
    SyncFifo sync_fifo = SyncFifo::ready;
};

struct Opened {
    std::unique_ptr<Port> port;           // null when the open failed
    OpenError error = OpenError::failed;  // why, when port is null
    SyncFifo sync_fifo = SyncFifo::ready;
};

class Bus {
public:
    virtual ~Bus() = default;
    virtual std::vector<DeviceInfo> devices() = 0;
    // Whether the last devices() could not read the bus at all.
    virtual bool unreadable() = 0;
    // Opens channel `channel` (0 = A) of entry `device` of the last devices() list.
    virtual Opened open(std::size_t device, int channel) = 0;
    // Looks at channel `channel` of entry `device` of the last devices() list
    // through sysfs and control transfers only.
    virtual Inspected inspect(std::size_t device, int channel) = 0;
    // A monotonic clock for the read and write time-outs.
    virtual uint64_t now_ms() = 0;
    // Whether the user asked the run to end (a signal).
    virtual bool interrupted() = 0;
};

}  // namespace usb
