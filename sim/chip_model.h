// What the simulator needs to know about one SPI NOR flash part: its JEDEC
// ID, its size, the commands it has, how its status bits protect its array,
// and how long its writes keep it busy.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim {

enum class Family { SST, ISSI, N25Q, W25Q, W25X };

// A busy time that never ends: a part that hangs in a program or erase.
constexpr uint64_t kNever = UINT64_MAX;

// Busy times in microseconds: the datasheet's typical figures, and the
// maxima that drawn times reach for programs and erases (a maximum below
// its typical figure means none is known: the time stays the typical one).
struct FlashTiming {
    uint64_t page_program_us = 0;
    uint64_t sector_erase_us = 0;     // 64 KiB
    uint64_t subsector_erase_us = 0;  // 4 KiB
    uint64_t aai_us = 0;              // one SST auto-address-increment transaction
    uint64_t status_write_us = 0;     // status or function register write
    uint64_t page_program_max_us = 0;
    uint64_t sector_erase_max_us = 0;
    uint64_t subsector_erase_max_us = 0;
};

// Commands and registers that only some parts have; every part reads, reads
// its ID and status, erases and sets its write enable latch.
enum Feature : unsigned {
    kPageProgramming = 1u << 0,    // 0x02
    kAaiProgramming = 1u << 1,     // SST25 0xAD, and 0x80 that goes with it
    kStatusWriteEnable = 1u << 2,  // SST25 0x50
    kFunctionRegister = 1u << 3,   // ISSI 0x42 and 0x48
    kBlockRegister = 1u << 4,      // SST26: protection in a register of its own, 0x98 clears it
};

// How the block-protect bits of the status register choose the protected
// part of the array. The level is the number the BP bits form; level 1
// protects first_bytes, each further level twice as much, up to the whole
// array. The range lies at the top of the array unless a TB bit says bottom.
struct BlockProtect {
    uint8_t bp_bits = 0;          // status bits BP0, BP1, ... from the lowest up
    uint8_t tb_status_bit = 0;    // status bit that puts the range at the bottom
    uint8_t tb_function_bit = 0;  // ISSI: TBS in the function register does so instead
    uint8_t sec_bit = 0;          // W25Q: SEC counts 4 KiB sectors instead, up to 32 KiB
    uint8_t cmp_bit = 0;          // W25Q: CMP in status register 2 protects the complement
    uint32_t first_bytes = 0;
};

struct ChipModel {
    std::string name;
    std::array<uint8_t, 3> jedec;  // manufacturer, memory type, capacity
    uint32_t size_bytes;
    Family family;
    unsigned features;
    BlockProtect protect;
    uint8_t power_up_status;  // the stored status bits of a new part
    FlashTiming timing;
};

}  // namespace sim
