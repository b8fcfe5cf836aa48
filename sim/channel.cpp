/*
 * Holds reply chunks in a queue and hands them to the host through take(), alone or in the packets
 * that transfer() builds. Stamps never decrease along the queue, so a scan may stop at the first
 * chunk that is too late. Those stamps are microseconds, while transfer() keeps its clock in
 * nanoseconds and converts.
 */
#include "sim/channel.h"

#include <algorithm>
#include <cstring>

namespace sim {

void Channel::deliver(uint64_t t_us, std::vector<uint8_t> bytes) {
    if (bytes.empty()) return;
    // A chunk stamped 300 that comes behind one stamped 500 is moved to 500.
    if (!rx_.empty()) t_us = std::max(t_us, rx_.back().t_us);
    rx_.push_back({t_us, std::move(bytes)});
}

uint32_t Channel::take(uint8_t* out, uint32_t want, uint64_t deadline_us, uint64_t& last_us) {
    uint32_t got = 0;
    while (got < want) {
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
        if (n <= left) return c.t_us;
        // With 3 bytes left at 10 us and 5 at 20 us, n = 4 becomes 1 here and yields 20.
        n -= left;
    }
    return UINT64_MAX;
}

size_t Channel::queued() const {
    size_t n = 0;
    for (const Chunk& c : rx_) n += c.bytes.size() - c.taken;
    return n;
}

namespace {
// Without the latency timer, a transfer that finds nothing waits for the
// first byte, a millisecond at most, as a host polls again and again.
constexpr uint64_t kIdlePollNs = 1000000;
}  // namespace

uint32_t Channel::transfer(uint8_t* out, uint32_t request, uint64_t& t_ns, const InPackets& p,
                           const std::function<void(uint64_t)>& drain_to) {
    // Two bytes of each packet are set aside, and charged as bus time, even when p.status is null:
    // a size of 512 leaves 510.
    const uint32_t payload = p.size - 2, head = p.status ? 2 : 0;
    uint32_t n = 0;
    uint64_t timer = t_ns;
    const auto send = [&](uint32_t k) {
        if (p.status) std::memcpy(out + n, p.status, 2);
        uint64_t arrived = 0;
        // No deadline is needed, as k never exceeds what waiting() has already counted as arrived.
        n += head + take(out + n + head, k, UINT64_MAX, arrived);
        t_ns += (2 + k) * p.ns_per_byte;
        timer = t_ns;
    };
    uint32_t room = request;
    while (room >= p.size) {
        uint64_t expiry = timer + p.latency_ns;
        drain_to(expiry);
        const uint32_t ready = waiting(t_ns / 1000);
        if (ready >= payload) {
            send(payload);
            room -= p.size;
            continue;
        }
        if (p.latency_ns == 0 && ready == 0) {
            const uint64_t first = arrival_of(1);
            expiry =
                first == UINT64_MAX ? t_ns + kIdlePollNs : std::max(t_ns, std::min(first * 1000, t_ns + kIdlePollNs));
        }
        const uint64_t full = arrival_of(payload);
        // Only the clock moves here; the next pass finds the full payload ready and sends it.
        if (full != UINT64_MAX && full * 1000 <= expiry) {
            t_ns = std::max(t_ns, full * 1000);
            continue;
        }
        t_ns = expiry;
        // The count may be 0: the packet then has no payload but still costs two bytes of bus
        // time.
        send(waiting(t_ns / 1000));
        break;
    }
    return n;
}

// A purge empties what the chip holds; replies the MCU has yet to send still come.
void Channel::purge_rx(uint64_t now_us) {
    while (!rx_.empty() && rx_.front().t_us <= now_us) rx_.pop_front();
}

}  // namespace sim
