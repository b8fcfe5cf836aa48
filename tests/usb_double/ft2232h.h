// One USB device of the double's bus; for an FTDI chip, its vendor requests,
// its EEPROM, and channel A's bulk endpoints as the chip moves bytes:
// packets with two modem-status bytes, held back until a packet fills or
// the latency timer runs out, and a 4 KiB TX FIFO that the simulated MCU
// drains at its own rate.
#pragma once

#include <libusb.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/channel.h"
#include "sim/flash_chip.h"
#include "sim/mcu.h"
#include "sim/settings.h"
#include "sim/transcript.h"
#include "tests/usb_double/config.h"

namespace usb_double {

class Device {
public:
    // directory: the double's; an MCU's model lives in <directory>/<name>/.
    Device(DeviceConfig config, const std::string& directory);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceConfig& config() const { return config_; }
    bool gone() const { return gone_; }
    const libusb_config_descriptor* config_descriptor() const { return &descriptor_; }

    int open();
    int claim(int interface);
    int release(int interface);
    int detach_kernel_driver(int interface);
    int control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                unsigned timeout_ms);
    int bulk(unsigned char endpoint, unsigned char* data, int length, int* transferred, unsigned timeout_ms);

    // The MCU's events to the record (the flash is in its files as it changes).
    void save();

private:
    struct Channel {
        uint8_t bit_mode = 0;
        uint8_t latency_ms = 16;
        bool claimed = false, driver_bound = true;
        sim::Channel rx;  // channels without an MCU: nothing ever comes
    };
    struct Packet {
        uint64_t t_ns;
        std::vector<uint8_t> bytes;
        std::size_t taken = 0;
    };

    unsigned packet_size() const { return config_.high_speed ? 512 : 64; }
    // The bus at high speed as the simulator models it; full speed, 12 Mbit/s.
    uint64_t bus_ns(std::size_t bytes) const {
        return bytes * (config_.high_speed ? sim::bus_ns_per_byte(settings_.link) : 1000);
    }
    // A fault set for this call, 0 when none; a time-out takes its time first.
    int fault(const std::string& kind, unsigned request, unsigned timeout_ms);
    int vendor_request(Channel& channel, uint8_t request, uint16_t value, uint16_t index, unsigned char* data,
                       uint16_t length);
    int bulk_out(const unsigned char* data, int length, int* transferred, unsigned timeout_ms);
    int bulk_in(Channel& channel, unsigned char* data, int length, int* transferred, unsigned timeout_ms);
    // The MCU takes bytes from the TX FIFO up to time t; what it answers joins the RX queue.
    void drain_to(uint64_t t_ns);
    bool mcu_hears() const;
    // False when another program holds the MCU's model.
    bool take_model();
    void build_eeprom();
    void build_descriptor();

    DeviceConfig config_;
    std::string model_directory_;
    bool gone_ = false;
    std::vector<Channel> channels_;
    std::map<std::pair<std::string, unsigned>, unsigned> calls_;
    std::array<uint8_t, 256> eeprom_{};
    bool wedged_ = false;
    bool stall_told_ = false;  // sync FIFO set again over sync FIFO: the FIFO stays dead until a reset

    std::deque<Packet> tx_;
    std::vector<std::vector<uint8_t>> spare_;  // buffers of drained packets, for the next ones
    std::size_t tx_bytes_ = 0;
    uint64_t drained_ = 0, drain_clock_ns_ = 0, written_ = 0;
    sim::Channel rx_;                  // what the MCU sent, stamped with when it reaches the chip
    std::vector<sim::Reply> replies_;  // of the last drain, kept for its memory

    sim::Settings settings_;
    sim::Transcript events_;
    std::unique_ptr<sim::FlashChip> flash_;
    std::unique_ptr<sim::Mcu> mcu_;

    libusb_config_descriptor descriptor_{};
    std::vector<libusb_interface> interfaces_;
    std::vector<libusb_interface_descriptor> settings_of_;
    std::vector<std::array<libusb_endpoint_descriptor, 2>> endpoints_;
};

}  // namespace usb_double
