#include "sim/link_timing.h"

#include <vector>

#include "platform/receive_queue.h"
#include "sim/channel.h"

namespace sim {

namespace {
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
constexpr uint64_t kFrameHeader = 4;
constexpr ULONG kTransferSize = 65536;  // zarvik's in transfer size
}  // namespace

uint64_t bus_ns_per_byte(const LinkTiming& timing) { return 1000 / timing.bytes_per_us; }

uint64_t transfer_us(uint64_t bytes, const LinkTiming& timing) { return ceil_div(bytes, timing.bytes_per_us); }

uint64_t frame_us(uint64_t n, uint32_t turnaround_us, const LinkTiming& timing) {
    return turnaround_us + ceil_div(n * 8 * 1000, timing.spi_clock_khz);
}

// Through the model of the chip's receive side, read as the host reads it.
uint64_t round_trip_us(uint64_t n, uint32_t turnaround_us, uint32_t latency_ms, const LinkTiming& timing) {
    const uint64_t written = transfer_us(n + kFrameHeader, timing);
    Channel chip;
    chip.deliver(written + frame_us(n, turnaround_us, timing), std::vector<uint8_t>(n));
    InPackets packets;
    packets.latency_ns = uint64_t{latency_ms} * 1000000;
    packets.ns_per_byte = bus_ns_per_byte(timing);
    const unsigned chunk = usb::read_chunk(kTransferSize, packets.size);
    std::vector<uint8_t> area(chunk);
    uint64_t t_ns = written * 1000;
    for (uint64_t got = 0; got < n;) {
        const unsigned request = usb::read_request(static_cast<DWORD>(n - got), packets.size, chunk);
        got += chip.transfer(area.data(), request, t_ns, packets, [](uint64_t) {});
    }
    return ceil_div(t_ns, 1000);
}

}  // namespace sim
