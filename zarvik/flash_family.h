// The five flash families and everything about them that differs: how they
// are programmed and erased, what the write-enable test demands, and the
// values that lock and unlock the lower part. A new family is a new code, a
// new row, and the cases the compiler then names in the switches over
// Programming and Erasing.
#pragma once

#include <cstdint>

enum FlashFamily : uint32_t {
    FLASH_NONE = 0,
    FLASH_SST = 1,
    FLASH_ISSI = 2,
    FLASH_N25Q = 3,
    FLASH_W25Q = 4,
    FLASH_W25X = 5,
};

enum class Programming {
    Page,           // write enable and page program, page by page
    AutoIncrement,  // SST: unlock sequence, then auto-address-increment transactions
};

enum class Erasing {
    Plain,    // write enable, erase, erase wait; 4 KiB subsectors too
    Checked,  // SST: unlock first, a paused and checked write enable before each sector; no subsectors
};

// The status bits Spi_Write_Check compares, and what they must read.
struct WriteCheck {
    uint8_t mask;
    uint8_t expected;
};

// Protection of the lower part through the status register.
struct LockValues {
    bool lockable = false;      // false: lock and unlock leave the part alone
    uint8_t lock_mask = 0;      // the bits whose value tells whether the part is locked
    uint8_t lock_value = 0;     // written by the lock
    bool function_bit = false;  // ISSI: the function register moves protection to the bottom first
    uint8_t locked_bits = 0;    // any of these set: the unlock writes
    uint8_t unlock_value = 0;
};

struct FamilyTraits {
    Programming programming;
    Erasing erasing;
    WriteCheck write_check;
    LockValues lock;
};

FamilyTraits family_traits(FlashFamily family);
