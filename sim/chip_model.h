// What the simulator needs to know about one SPI NOR flash part: its JEDEC
// ID, its size, the family whose command set and protection it follows, and
// how long its writes keep it busy.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim {

enum class Family { SST, ISSI, N25Q, W25Q, W25X };

// A busy time that never ends: a part that hangs in a program or erase.
constexpr uint64_t kNever = UINT64_MAX;

// Busy times in microseconds.
struct FlashTiming {
    uint64_t page_program_us;
    uint64_t sector_erase_us;     // 64 KiB
    uint64_t subsector_erase_us;  // 4 KiB
    uint64_t aai_us;              // one SST auto-address-increment transaction
    uint64_t status_write_us;     // status or function register write
};

struct ChipModel {
    std::string name;
    std::array<uint8_t, 3> jedec;  // manufacturer, memory type, capacity
    uint32_t size_bytes;
    Family family;
    FlashTiming timing;
};

}  // namespace sim
