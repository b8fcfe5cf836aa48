// FT2232H channel A as the host sees it: open state, bit mode, the six
// settings, and the receive queue, whose chunks are stamped with the virtual
// time at which they reach the host.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/link_timing.h"

namespace sim {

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
    // The same bytes, reaching the chip's buffer at t_us, sent on as the
    // FT2232H sends them: a full packet at once, the rest when the latency
    // timer runs out, unless more bytes fill its packet first.
    void stream(uint64_t t_us, std::vector<uint8_t> bytes, const LinkTiming& timing);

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
    // Bytes held in the chip for want of a full packet reach the host when
    // the latency timer runs out, if the host waits that long.
    uint64_t unsent_due_us() const { return unsent_since_us_ + uint64_t{latency_ms} * 1000; }
    void send_unsent(uint64_t by_us);

    std::deque<Chunk> rx_;
    std::vector<uint8_t> unsent_;  // timing model: bytes that fill no packet yet
    uint64_t unsent_since_us_ = 0;
    uint64_t bus_free_us_ = 0;  // when the last packet has left
};

}  // namespace sim
