/*
 * Three constant tables describe flash chips at decreasing detail: manufacturer, memory type and
 * capacity select a chip, the first two a product line, the first alone a maker. Each table is
 * built on the first call of its function and returned by reference, so it stays valid while the
 * program runs. A chip with a new maker or memory type needs matching rows in the other tables to
 * have a name there.
 */
#include "zarvik/chip_table.h"

// The three ID bytes together must stay unique: 0x20 with 0x17 occurs twice, told apart only by
// 0xBA and 0xBB. Outside the SST rows, pages equal 2^(capacity - 8), so 0x18 (24) gives 2^16 =
// 65536. SST capacity codes do not follow this, 0x8D standing for 2048 pages.
const std::vector<ChipRow>& chip_table() {
    static const std::vector<ChipRow> rows = {
        // clang-format off
        // part         maker type            cap.  family       pages  erase polls
        {"N25Q032",     0x20, 0xBA,           0x16, FLASH_N25Q,  16384,    3},
        {"N25Q032A11",  0x20, 0xBB,           0x16, FLASH_N25Q,  16384,    3},
        {"N25Q064",     0x20, 0xBA,           0x17, FLASH_N25Q,  32768,    3},
        {"N25Q064A11",  0x20, 0xBB,           0x17, FLASH_N25Q,  32768,    3},
        {"N25Q128",     0x20, 0xBA,           0x18, FLASH_N25Q,  65536,    3},
        {"N25Q128A11",  0x20, 0xBB,           0x18, FLASH_N25Q,  65536,    3},
        {"N25Q256",     0x20, 0xBA,           0x19, FLASH_N25Q, 131072,    3},
        {"N25Q256A11",  0x20, 0xBB,           0x19, FLASH_N25Q, 131072,    3},
        {"IS25LP064",   0x9D, 0x60,           0x17, FLASH_ISSI,  32768, 3000},  // IS25LP erases take far longer
        {"IS25LP128",   0x9D, 0x60,           0x18, FLASH_ISSI,  65536, 3000},
        {"IS25WP064",   0x9D, 0x70,           0x17, FLASH_ISSI,  32768,    3},
        {"IS25WP128",   0x9D, 0x70,           0x18, FLASH_ISSI,  65536,    3},
        {"SST25VF040B", 0xBF, kAnyMemoryType, 0x8D, FLASH_SST,    2048,    0},
        {"SST25VF080B", 0xBF, kAnyMemoryType, 0x8E, FLASH_SST,    4096,    0},
        {"SST25VF016B", 0xBF, kAnyMemoryType, 0x41, FLASH_SST,    8192,    0},
        {"SST25VF032B", 0xBF, kAnyMemoryType, 0x4A, FLASH_SST,   16384,    0},
        {"SST25VF064C", 0xBF, kAnyMemoryType, 0x4B, FLASH_SST,   32768,    0},
        {"W25X40",      0xEF, 0x30,           0x13, FLASH_W25X,   2048,    1},
        {"W25Q80",      0xEF, 0x40,           0x14, FLASH_W25Q,   4096,    1},
        {"W25Q16",      0xEF, 0x40,           0x15, FLASH_W25Q,   8192,    1},
        {"W25Q64",      0xEF, 0x40,           0x17, FLASH_W25Q,  32768,    3},
        {"W25Q128",     0xEF, 0x40,           0x18, FLASH_W25Q,  65536,    3},
        // clang-format on
    };
    return rows;
}

// One row for each manufacturer byte used in chip_table.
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

// Keyed by the pair, so a name may repeat, as for 0xBA and 0xBB. The wildcard is -1, which no ID
// byte from 0 to 255 can equal.
const std::vector<ProductLine>& product_lines() {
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
