// The flash chips zarvik knows, by JEDEC ID, and the texts it prints about them.
#pragma once

#include <cstdint>
#include <vector>

#include "zarvik/flash_family.h"

constexpr int kAnyMemoryType = -1;

struct ChipRow {
    const char* part;  // the part number the row stands for
    uint8_t manufacturer;
    int memory_type;  // kAnyMemoryType: the byte is not looked at
    uint8_t capacity;
    FlashFamily family;
    uint32_t pages;
    uint32_t sector_erase;  // one-second polls an erase may take; 0 on SST, which does not wait
};

struct Manufacturer {
    uint8_t id;
    const char* found;         // success line: pages, page size, capacity in bits
    const char* unknown_type;  // rejection naming the memory type byte
};

// A product line of one manufacturer, for the message about an unknown capacity.
struct ProductLine {
    uint8_t manufacturer;
    int memory_type;
    const char* unknown_size;
};

const std::vector<ChipRow>& chip_table();
const std::vector<Manufacturer>& manufacturers();
const std::vector<ProductLine>& product_lines();
