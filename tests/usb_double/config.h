// What the double puts on the bus, read from bus.conf in its directory:
//
//   log_data 0                 bytes of bulk OUT transfers left out of usb.log
//   log_each_program           each program its own log, usb.<pid>.log, for programs run at once,
//                              with its start and end on the machine's clock ("began", "ended")
//   unreadable                 libusb cannot start (no usbfs, as in a bare container)
//   udev_rule                  a source build's copy of the udev rule is in /etc/udev/rules.d
//   device 1-1.2               a device, by its sysfs name (bus 1, hub port 1, port 2)
//   class hub                  a hub, listed and skipped
//   chip ft2232h | ft4232h | other
//   product Quendrolvast MCU   string descriptors, also in the device's sysfs directory
//   serial DS0001
//   speed high | full          512- or 64-byte bulk packets
//   eeprom fifo | uart | blank | corrupt   channel A's type in a valid EEPROM, or no valid EEPROM
//   mcu                        channel A leads to the simulated MCU of directory <dir>/<name>/
//   node plugdev 0660          the device node's group and mode (else root's, 0664, as without a rule)
//   busy | no_access           another program holds channel A (its interface's sysfs driver is
//                              usbfs, a claim is refused); the device node may not be opened
//   left_in_sync_fifo          a killed run left channel A in sync FIFO mode
//   drain_ns 100               the MCU takes a byte of the 4 KiB TX FIFO every 100 ns
//   stall_after 8192           ... and stops taking bytes after so many
//   pieces 7 200               replies reach the chip in pieces of 7 bytes, 200 us apart
//   vanish_after 100000        the device is unplugged when so many bytes have been written
//   real_pause_ms 300          the first claim of channel A waits so long in real time (not on the
//                              double's clock), so that programs started at once are sure to overlap
//   fail control 0x09 1 pipe   the 1st control request 0x09 fails (pipe, timeout, io, no_device)
//   fail out 3 timeout         the 3rd bulk OUT transfer fails; "in" for bulk IN
//   raise out 1 15             the 1st bulk OUT transfer first raises signal 15 in the
//                              program, as a signal arriving during it would; "in" too
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace usb_double {

struct Fault {
    std::string kind;      // "control", "out" or "in"
    unsigned request = 0;  // control requests only
    unsigned call = 0;     // counted from 1, per kind (and request)
    int error = 0;         // a LIBUSB_ERROR_* code
};

struct Raise {
    std::string kind;   // "out" or "in"
    unsigned call = 0;  // counted from 1, per kind
    int signal = 0;
};

struct DeviceConfig {
    std::string name;  // sysfs name, "1-1.2"
    uint8_t bus = 1;
    std::vector<uint8_t> ports;
    bool hub = false;
    std::string manufacturer = "FTDI", product, serial;
    uint16_t vendor = 0x0403, product_id = 0x6010, release = 0x0700;
    int interfaces = 2;
    bool high_speed = true;
    std::string eeprom = "fifo";
    std::string node_group = "root";
    unsigned node_mode = 0664;
    bool mcu = false, busy = false, no_access = false, left_in_sync_fifo = false;
    uint64_t drain_ns = 100;
    uint64_t stall_after = UINT64_MAX;
    uint32_t piece_bytes = 0, piece_gap_us = 0;
    uint64_t vanish_after = UINT64_MAX;
    unsigned real_pause_ms = 0;
    std::vector<Fault> faults;
    std::vector<Raise> raises;
};

struct BusConfig {
    bool log_data = true;
    bool log_each_program = false;
    bool unreadable = false;
    bool udev_rule = false;
    std::vector<DeviceConfig> devices;
};

// Throws std::runtime_error naming the line it does not understand.
BusConfig parse_bus(const std::string& text);

}  // namespace usb_double
