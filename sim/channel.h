// FT2232H channel A as the host sees it: open state, bit mode, the six
// settings, and the receive queue, each byte stamped with the virtual time
// at which it reaches the host.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

struct Channel {
    bool open = false;
    uint8_t bit_mode = 0x00;
    uint32_t in_transfer = 4096, out_transfer = 4096;
    uint16_t flow = 0;
    uint8_t event_char = 0, event_enabled = 0, error_char = 0, error_enabled = 0;
    uint32_t read_timeout_ms = 0, write_timeout_ms = 0;  // 0: no limit
    uint8_t latency_ms = 16;

    struct Byte {
        uint64_t t_us;
        uint8_t value;
    };
    std::deque<Byte> rx;

    // Bytes arrive in time order; a later reply never overtakes an earlier one.
    void deliver(uint64_t t_us, const std::vector<uint8_t>& bytes);
    uint32_t waiting(uint64_t now_us) const;
    void purge_rx(uint64_t now_us);
};

}  // namespace sim
