/*
 * Models the receive path in virtual time: replies enter rx_ as time-stamped chunks, and reads
 * consume them from the front. deliver() queues a reply whole, while stream() cuts it into packets
 * and holds the remainder in unsent_ until it fills a packet or its latency timer expires. No
 * timer runs by itself; the methods call send_unsent() with the time they have reached.
 */
#include "sim/channel.h"

#include <algorithm>
#include <cstring>

namespace sim {

void Channel::deliver(uint64_t t_us, std::vector<uint8_t> bytes) {
    if (bytes.empty()) return;
    if (!rx_.empty()) t_us = std::max(t_us, rx_.back().t_us);
    rx_.push_back({t_us, std::move(bytes)});
}

void Channel::stream(uint64_t t_us, std::vector<uint8_t> bytes, const LinkTiming& timing) {
    // Bytes whose timer has already run out must leave first, or the new ones would join their
    // packet.
    send_unsent(t_us);
    if (unsent_.empty() && bytes.size() < kPacketPayload) {  // the usual lone short reply, kept as it is
        unsent_since_us_ = t_us;
        unsent_ = std::move(bytes);
        return;
    }
    size_t from = 0;
    while (from < bytes.size()) {
        // The timer counts from the first byte held; bytes that join later do not restart it.
        if (unsent_.empty()) unsent_since_us_ = t_us;
        const size_t n = std::min(bytes.size() - from, size_t{kPacketPayload} - unsent_.size());
        unsent_.insert(unsent_.end(), bytes.begin() + long(from), bytes.begin() + long(from + n));
        from += n;
        if (unsent_.size() < kPacketPayload) break;
        // Packets share one bus: with the bus free at 900 and bytes ready at 500, the transfer
        // starts at 900.
        bus_free_us_ = std::max(t_us, bus_free_us_) + transfer_us(kPacketBytes, timing);
        rx_.push_back({bus_free_us_, std::move(unsent_)});
        unsent_.clear();
    }
}

// What the latency timer has sent by then moves to the host's queue.
void Channel::send_unsent(uint64_t by_us) {
    if (unsent_.empty() || unsent_due_us() > by_us) return;
    rx_.push_back({std::max(unsent_due_us(), bus_free_us_), std::move(unsent_)});
    unsent_.clear();
}

uint32_t Channel::take(uint8_t* out, uint32_t want, uint64_t deadline_us, uint64_t& last_us) {
    uint32_t got = 0;
    while (got < want) {
        // Held bytes are newer than everything in rx_, so they are asked for only once it is
        // empty.
        if (rx_.empty()) send_unsent(deadline_us);
        if (rx_.empty() || rx_.front().t_us > deadline_us) break;
        Chunk& c = rx_.front();
        const size_t n = std::min<size_t>(want - got, c.bytes.size() - c.taken);
        std::memcpy(out + got, c.bytes.data() + c.taken, n);
        got += static_cast<uint32_t>(n);
        c.taken += n;
        last_us = std::max(last_us, c.t_us);
        if (c.taken == c.bytes.size()) rx_.pop_front();
    }
    return got;
}

uint32_t Channel::waiting(uint64_t now_us) {
    send_unsent(now_us);
    uint32_t n = 0;
    for (const Chunk& c : rx_) {
        if (c.t_us > now_us) break;
        n += static_cast<uint32_t>(c.bytes.size() - c.taken);
    }
    return n;
}

uint64_t Channel::arrival_of(size_t n) const {
    for (const Chunk& c : rx_) {
        const size_t left = c.bytes.size() - c.taken;
        // With 3 and 5 bytes left in two chunks, n = 4 passes the first and becomes 1 in the
        // second.
        if (n <= left) return c.t_us;
        n -= left;
    }
    return UINT64_MAX;
}

// A purge empties what the chip holds; replies the MCU has yet to send still come.
void Channel::purge_rx(uint64_t now_us) {
    send_unsent(now_us);
    if (!unsent_.empty() && unsent_since_us_ <= now_us) unsent_.clear();
    while (!rx_.empty() && rx_.front().t_us <= now_us) rx_.pop_front();
}

}  // namespace sim
