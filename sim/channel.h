// FT2232H channel A as the host sees it: open state, bit mode, the six
// settings, and the chip's receive buffer, whose chunks are stamped with the
// virtual time at which they reach the chip, and the bulk IN transfers that
// carry them to the host. The simulator and the USB double both move their
// answers through it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/link_timing.h"

namespace sim {

// How bulk IN packets leave the chip.
struct InPackets {
    uint32_t size = 512;              // 512 at high speed, 64 at full speed; two of them the modem status
    uint64_t latency_ns = 0;          // 0: every byte reaches the host as it arrives (no timing model)
    uint64_t ns_per_byte = 0;         // the bus
    const uint8_t* status = nullptr;  // put in front of each packet's payload; null: the payload alone
};

struct Channel {
    bool open = false;
    uint8_t bit_mode = 0x00;
    uint32_t in_transfer = 4096, out_transfer = 4096;
    uint16_t flow = 0;
    uint8_t event_char = 0, event_enabled = 0, error_char = 0, error_enabled = 0;
    uint32_t read_timeout_ms = 0, write_timeout_ms = 0;  // 0: no limit
    uint8_t latency_ms = 16;

    // Bytes arrive in time order; a later reply never overtakes an earlier one.
    void deliver(uint64_t t_us, std::vector<uint8_t> bytes);
    // One bulk IN transfer of `request` bytes (whole packets) that the host
    // starts at t_ns, as USB and the FT2232H end it: a full packet whenever a
    // packet's payload is there; else, when the latency timer (started with
    // the transfer, restarted by each packet sent) runs out, a short packet with what there is, which
    // ends the transfer, as a filled request does. drain_to(t) lets the MCU
    // answer what it was sent up to t first. Returns the bytes put in out;
    // t_ns becomes the transfer's end.
    uint32_t transfer(uint8_t* out, uint32_t request, uint64_t& t_ns, const InPackets& packets,
                      const std::function<void(uint64_t)>& drain_to);
    // All bytes queued, arrived or not.
    size_t queued() const;

    // Up to want bytes that have reached the host by the deadline, into out;
    // last becomes the arrival time of the last byte taken.
    uint32_t take(uint8_t* out, uint32_t want, uint64_t deadline_us, uint64_t& last_us);
    uint32_t waiting(uint64_t now_us);
    // When the n-th byte queued (from 1) reaches the host; UINT64_MAX when
    // fewer are queued.
    uint64_t arrival_of(size_t n) const;
    void purge_rx(uint64_t now_us);

private:
    struct Chunk {
        uint64_t t_us;
        std::vector<uint8_t> bytes;
        size_t taken = 0;
    };
    std::deque<Chunk> rx_;
};

}  // namespace sim
