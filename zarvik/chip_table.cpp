/*
 * Holds what identification needs to turn the bytes of a JEDEC ID into a chip's geometry, or into
 * a name for the part of the ID that is known. The three tables are tied together only by equal
 * manufacturer and memory type values, which nothing checks. A new chip may therefore need a row
 * in each of them. Each table is built on the first call of its function and stays unchanged until
 * the program ends, so callers may keep the reference.
 */
#include "zarvik/chip_table.h"

// No two rows share manufacturer, memory type and capacity, so an ID fits one row at most and the
// order of rows does not decide a match. Keep it so when adding a chip. The N25Q parts with and
// without A11 differ only in memory type, 0xBA against 0xBB.
const std::vector<ChipRow>& chip_table() {
    // Outside the SST rows, pages is 1 << (capacity - 8): 0x16 is 22, and 1 << 14 gives 16384. SST
    // capacity codes follow no such rule (0x8E has 4096 pages, 0x41 has 8192), so the count is
    // written out in every row. The 3000 polls of the IS25LP parts allow one sector erase up to 50
    // minutes.
    static const std::vector<ChipRow> rows = {
        // clang-format off
        {.part = "N25Q032",     .manufacturer = 0x20, .memory_type = 0xBA,           .capacity = 0x16, .family = FLASH_N25Q, .pages = 16384,  .sector_erase =    3},
        {.part = "N25Q032A11",  .manufacturer = 0x20, .memory_type = 0xBB,           .capacity = 0x16, .family = FLASH_N25Q, .pages = 16384,  .sector_erase =    3},
        {.part = "N25Q064",     .manufacturer = 0x20, .memory_type = 0xBA,           .capacity = 0x17, .family = FLASH_N25Q, .pages = 32768,  .sector_erase =    3},
        {.part = "N25Q064A11",  .manufacturer = 0x20, .memory_type = 0xBB,           .capacity = 0x17, .family = FLASH_N25Q, .pages = 32768,  .sector_erase =    3},
        {.part = "N25Q128",     .manufacturer = 0x20, .memory_type = 0xBA,           .capacity = 0x18, .family = FLASH_N25Q, .pages = 65536,  .sector_erase =    3},
        {.part = "N25Q128A11",  .manufacturer = 0x20, .memory_type = 0xBB,           .capacity = 0x18, .family = FLASH_N25Q, .pages = 65536,  .sector_erase =    3},
        {.part = "N25Q256",     .manufacturer = 0x20, .memory_type = 0xBA,           .capacity = 0x19, .family = FLASH_N25Q, .pages = 131072, .sector_erase =    3},
        {.part = "N25Q256A11",  .manufacturer = 0x20, .memory_type = 0xBB,           .capacity = 0x19, .family = FLASH_N25Q, .pages = 131072, .sector_erase =    3},
        {.part = "IS25LP064",   .manufacturer = 0x9D, .memory_type = 0x60,           .capacity = 0x17, .family = FLASH_ISSI, .pages = 32768,  .sector_erase = 3000},  // IS25LP erases take far longer
        {.part = "IS25LP128",   .manufacturer = 0x9D, .memory_type = 0x60,           .capacity = 0x18, .family = FLASH_ISSI, .pages = 65536,  .sector_erase = 3000},
        {.part = "IS25WP064",   .manufacturer = 0x9D, .memory_type = 0x70,           .capacity = 0x17, .family = FLASH_ISSI, .pages = 32768,  .sector_erase =    3},
        {.part = "IS25WP128",   .manufacturer = 0x9D, .memory_type = 0x70,           .capacity = 0x18, .family = FLASH_ISSI, .pages = 65536,  .sector_erase =    3},
        {.part = "SST25VF040B", .manufacturer = 0xBF, .memory_type = kAnyMemoryType, .capacity = 0x8D, .family = FLASH_SST,  .pages = 2048,   .sector_erase =    0},
        {.part = "SST25VF080B", .manufacturer = 0xBF, .memory_type = kAnyMemoryType, .capacity = 0x8E, .family = FLASH_SST,  .pages = 4096,   .sector_erase =    0},
        {.part = "SST25VF016B", .manufacturer = 0xBF, .memory_type = kAnyMemoryType, .capacity = 0x41, .family = FLASH_SST,  .pages = 8192,   .sector_erase =    0},
        {.part = "SST25VF032B", .manufacturer = 0xBF, .memory_type = kAnyMemoryType, .capacity = 0x4A, .family = FLASH_SST,  .pages = 16384,  .sector_erase =    0},
        {.part = "SST25VF064C", .manufacturer = 0xBF, .memory_type = kAnyMemoryType, .capacity = 0x4B, .family = FLASH_SST,  .pages = 32768,  .sector_erase =    0},
        {.part = "W25X40",      .manufacturer = 0xEF, .memory_type = 0x30,           .capacity = 0x13, .family = FLASH_W25X, .pages = 2048,   .sector_erase =    1},
        {.part = "W25Q80",      .manufacturer = 0xEF, .memory_type = 0x40,           .capacity = 0x14, .family = FLASH_W25Q, .pages = 4096,   .sector_erase =    1},
        {.part = "W25Q16",      .manufacturer = 0xEF, .memory_type = 0x40,           .capacity = 0x15, .family = FLASH_W25Q, .pages = 8192,   .sector_erase =    1},
        {.part = "W25Q64",      .manufacturer = 0xEF, .memory_type = 0x40,           .capacity = 0x17, .family = FLASH_W25Q, .pages = 32768,  .sector_erase =    3},
        {.part = "W25Q128",     .manufacturer = 0xEF, .memory_type = 0x40,           .capacity = 0x18, .family = FLASH_W25Q, .pages = 65536,  .sector_erase =    3},
        // clang-format on
    };
    return rows;
}

// Each manufacturer in chip_table() has its row here, which a new maker's chip needs too.
const std::vector<Manufacturer>& manufacturers() {
    static const std::vector<Manufacturer> makers = {
        // clang-format off
        // id   name
        {0x20, "Numonyx/Micron"},
        {0x9D, "ISSI"},
        {0xBF, "SST"},  // its product line takes any memory type: no SST type is unknown
        {0xEF, "Winbond"},
        // clang-format on
    };
    return makers;
}

// Each pair of manufacturer and memory type in chip_table() has its row here. For the ID EF 40 16
// the line is found although no chip row fits, so only the capacity is unknown; for EF 50 16 no
// line is found either, and the type itself is unknown.
const std::vector<ProductLine>& product_lines() {
    // kAnyMemoryType is -1, which no ID byte can equal, so a search has to test for it apart from
    // comparing the byte.
    static const std::vector<ProductLine> lines = {
        // clang-format off
        // maker memory type     name
        {0x20, 0xBA,           "Numonyx/Micron N25Q"},
        {0x20, 0xBB,           "Numonyx/Micron N25Q"},
        {0x9D, 0x60,           "ISSI IS25LP"},
        {0x9D, 0x70,           "ISSI IS25WP"},
        {0xBF, kAnyMemoryType, "SST"},
        {0xEF, 0x30,           "Winbond W25X"},
        {0xEF, 0x40,           "Winbond W25Q"},
        // clang-format on
    };
    return lines;
}
