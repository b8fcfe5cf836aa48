#include "sim/channel.h"

#include <algorithm>

namespace sim {

void Channel::deliver(uint64_t t_us, const std::vector<uint8_t>& bytes) {
    if (!rx.empty()) t_us = std::max(t_us, rx.back().t_us);
    for (uint8_t b : bytes) rx.push_back({t_us, b});
}

uint32_t Channel::waiting(uint64_t now_us) const {
    uint32_t n = 0;
    for (const Byte& b : rx) {
        if (b.t_us > now_us) break;
        ++n;
    }
    return n;
}

// A purge empties what the chip holds; replies the MCU has yet to send still come.
void Channel::purge_rx(uint64_t now_us) {
    while (!rx.empty() && rx.front().t_us <= now_us) rx.pop_front();
}

}  // namespace sim
