// The part of a flash that programs and erases may not touch, as its
// block-protect bits say: BP levels from the top or the bottom, W25Q's 4 KiB
// steps (SEC) and complement (CMP), ISSI's bottom bit in the function
// register, SST26's all-or-nothing block register.
#pragma once

#include <cstdint>

#include "sim/chip_model.h"

namespace sim {

// The bytes [begin, end); {0, 0} when nothing is protected.
struct ProtectedRange {
    uint32_t begin = 0, end = 0;
    bool operator==(const ProtectedRange& other) const = default;
};

// The registers that decide it, as the part holds them.
struct ProtectionRegisters {
    uint8_t status = 0;
    uint8_t status_2 = 0;                // W25Q
    uint8_t function = 0;                // ISSI
    bool block_register_locked = false;  // SST26
};

ProtectedRange protected_range(const ChipModel& model, const ProtectionRegisters& registers);

}  // namespace sim
