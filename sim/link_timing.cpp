#include "sim/link_timing.h"

namespace sim {

namespace {
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
constexpr uint64_t kFrameHeader = 4;
}  // namespace

uint64_t transfer_us(uint64_t bytes, const LinkTiming& timing) { return ceil_div(bytes, timing.bytes_per_us); }

uint64_t frame_us(uint64_t n, uint32_t turnaround_us, const LinkTiming& timing) {
    return turnaround_us + ceil_div(n * 8 * 1000, timing.spi_clock_khz);
}

uint64_t round_trip_us(uint64_t n, uint32_t turnaround_us, uint32_t latency_ms, const LinkTiming& timing) {
    const uint64_t ready = transfer_us(n + kFrameHeader, timing) + frame_us(n, turnaround_us, timing);
    // Whole packets leave one after another at the bus rate; a rest that
    // fills no packet leaves when the latency timer runs out.
    const uint64_t full = n / kPacketPayload;
    const uint64_t packets_done = ready + full * transfer_us(kPacketBytes, timing);
    return n % kPacketPayload ? ready + uint64_t{latency_ms} * 1000 : packets_done;
}

}  // namespace sim
