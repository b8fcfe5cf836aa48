// The flash chips zarvik knows, by JEDEC ID, and the names it prints for them.
#pragma once

#include <cstdint>
#include <vector>

#include "zarvik/flash_family.h"

constexpr int kAnyMemoryType = -1;

struct ChipRow {
    const char* part;  // as the simulator and docs/hardware.md name it
    uint8_t manufacturer;
    int memory_type;  // kAnyMemoryType: the byte is not looked at
    uint8_t capacity;
    FlashFamily family;
    uint32_t pages;
    uint32_t sector_erase;  // one-second polls an erase may take; 0 on SST, which does not wait
};

// The lines about a manufacturer's chips name it thus: "Found <name> Flash
// (...)", "Unknown <name> Flash Type (...)".
struct Manufacturer {
    uint8_t id;
    const char* name;
};

// A product line of one manufacturer, named in the line about an unknown
// capacity: "Unknown <name> Flash Size (...)".
struct ProductLine {
    uint8_t manufacturer;
    int memory_type;
    const char* name;
};

const std::vector<ChipRow>& chip_table();
const std::vector<Manufacturer>& manufacturers();
const std::vector<ProductLine>& product_lines();
