// A directory of the USB double for one end-to-end run of a production
// program: the bus it shows (bus.conf), the simulated MCU and flash behind
// each device's channel A (<name>/), and what happened (usb.log).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace testing_support {

// One line of usb.log.
struct UsbEvent {
    uint64_t t_us = 0;
    std::string device, what, details;
};

class UsbDoubleDir {
public:
    UsbDoubleDir();
    ~UsbDoubleDir();
    UsbDoubleDir(const UsbDoubleDir&) = delete;
    UsbDoubleDir& operator=(const UsbDoubleDir&) = delete;

    const std::string& path() const { return path_; }
    void configure(const std::string& bus_conf) const;
    // The simulator's device.conf for the MCU behind the named device.
    void configure_mcu(const std::string& device, const std::string& settings) const;
    std::vector<uint8_t> image(const std::string& device) const;
    std::vector<UsbEvent> log() const;
    // With log_each_program in bus.conf: each program's usb.<pid>.log, in no order.
    std::vector<std::vector<UsbEvent>> program_logs() const;
    // An environment variable for the runs that follow.
    void set_env(const std::string& name, const std::string& value) { env_[name] = value; }

    // Runs a production program with the double preloaded.
    RunResult run(const std::string& program, const std::vector<std::string>& args = {}, const std::string& input = {},
                  const std::string& interrupt_on = {}, int timeout_s = 60) const;

private:
    std::string path_;
    std::map<std::string, std::string> env_;
};

// The events of one kind ("control", "out", "stdout", ...), in order.
std::vector<UsbEvent> events_of(const std::vector<UsbEvent>& log, const std::string& what);
// The control requests other than the EEPROM reads, as "<request> <value> <index>".
std::vector<std::string> control_requests(const std::vector<UsbEvent>& log);
// The bytes of every bulk OUT transfer, in order, as one hex string.
std::string bytes_out(const std::vector<UsbEvent>& log);

}  // namespace testing_support
