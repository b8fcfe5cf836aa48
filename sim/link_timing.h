// What the USB link and the MCU cost in virtual time when the timing model
// is on: host writes and full packets move at the bus rate, the MCU clocks
// each frame out on SPI, and a reply that fills no packet waits in the
// FT2232H until its latency timer runs out, as the chip does it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

struct LinkTiming {
    bool on = false;                 // off: every reply arrives spi_turnaround_us after the write
    uint32_t bytes_per_us = 40;      // USB 2.0 high-speed bulk, as the FT2232H reaches it
    uint32_t spi_clock_khz = 12000;  // the MCU's SPI clock
};

// The bus's cost of a byte.
uint64_t bus_ns_per_byte(const LinkTiming& timing);
// Time to move this many bytes over the bus.
uint64_t transfer_us(uint64_t bytes, const LinkTiming& timing);
// Time the MCU needs for one frame of n payload bytes: its turnaround and the SPI clocking.
uint64_t frame_us(uint64_t n, uint32_t turnaround_us, const LinkTiming& timing);
// One frame of n payload bytes sent alone and answered in full: the write,
// the MCU's frame time, and the reads that bring the n reply bytes, the
// latency timer counted from the first read's start.
uint64_t round_trip_us(uint64_t n, uint32_t turnaround_us, uint32_t latency_ms, const LinkTiming& timing);

}  // namespace sim
