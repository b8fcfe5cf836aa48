#include "zarvik/flash_identify.h"

#include <cstdio>

#include "zarvik/chip_table.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/run_notes.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {
constexpr uint32_t kPageSize = 256;

bool type_matches(int wanted, uint8_t type) { return wanted == kAnyMemoryType || wanted == type; }
}  // namespace

uint8_t Spi_Identify(uint8_t verbose) {
    const uint8_t command[5] = {OP_JEDEC_ID, 0x00, 0x00, 0x00, 0x00};
    uint8_t reply[5] = {};
    Spi_Command(command, reply, sizeof command);
    const uint8_t manufacturer = reply[1], type = reply[2], capacity = reply[3];

    // Manufacturer, then memory type, then capacity: the first byte that
    // matches nothing is named in the rejection.
    const Manufacturer* maker = nullptr;
    for (const Manufacturer& m : manufacturers())
        if (m.id == manufacturer) maker = &m;
    if (!maker) {
        std::printf("Uknown Flash Manufacturer (0x%.2x)\n", manufacturer);
        return 0;
    }
    const ProductLine* line = nullptr;
    for (const ProductLine& l : product_lines())
        if (l.manufacturer == manufacturer && type_matches(l.memory_type, type)) line = &l;
    if (!line) {
        std::printf("Unknown %s Flash Type (0x%.2x)\n", maker->name, type);
        return 0;
    }
    const ChipRow* chip = nullptr;
    for (const ChipRow& row : chip_table())
        if (row.manufacturer == manufacturer && type_matches(row.memory_type, type) && row.capacity == capacity)
            chip = &row;
    if (!chip) {
        std::printf("Unknown %s Flash Size (0x%.2x)\n", line->name, capacity);
        return 0;
    }

    Pages = chip->pages;
    PageSize = kPageSize;
    SectorErase = chip->sector_erase;
    FlashType = chip->family;
    if (verbose)
        std::printf("Found %s Flash (Pages=%d, Page Size=%d bytes, %d bits).\n", maker->name, int(Pages), int(PageSize),
                    int(Pages * PageSize * 8));
    note_flash(chip->part, reply + 1, Pages, PageSize);
    return 1;
}
