/*
 * Maps each flash family to a constant set of traits: how it is programmed and erased, which
 * status bits must hold before a write, and how its lock bits read. Flash operations branch on
 * these traits, as the erase code does on erasing, so a family's differences are set here.
 */
#include "zarvik/flash_family.h"

namespace {

constexpr LockValues kNoLock = {.lockable = false};

// clang-format off
constexpr LockValues kIssiLock = {.lockable = true, .lock_mask = 0x3C, .lock_value = 0x1C, .function_bit = true,
                                  .locked_bits = 0x7C, .unlock_value = 0x00};
// Each lock_value lies within its lock_mask, or a masked status could never equal it.
constexpr LockValues kN25qLock = {.lockable = true, .lock_mask = 0x7C, .lock_value = 0x3C, .function_bit = false,
                                  .locked_bits = 0x7C, .unlock_value = 0x00};
constexpr LockValues kW25qLock = {.lockable = true, .lock_mask = 0x7C, .lock_value = 0x34, .function_bit = false,
                                  .locked_bits = 0x7C, .unlock_value = 0x00};

// SST and W25X also need their block-protect bits clear before a write.
constexpr WriteCheck kBlockProtectClear = {.mask = 0x1F, .expected = 0x02};
// Bit 0 is busy and bit 1 the write-enable latch. Status 0x06 gives 0x02 under this mask and
// passes; under 0x1F it gives 0x06 and fails on a protect bit.
constexpr WriteCheck kLatchSet          = {.mask = 0x03, .expected = 0x02};

constexpr FamilyTraits kSst  = {.programming = Programming::AutoIncrement, .erasing = Erasing::Checked,
                                .write_check = kBlockProtectClear, .lock = kNoLock};
constexpr FamilyTraits kIssi = {.programming = Programming::Page, .erasing = Erasing::Plain,
                                .write_check = kLatchSet, .lock = kIssiLock};
constexpr FamilyTraits kN25q = {.programming = Programming::Page, .erasing = Erasing::Plain,
                                .write_check = kLatchSet, .lock = kN25qLock};
constexpr FamilyTraits kW25q = {.programming = Programming::Page, .erasing = Erasing::Plain,
                                .write_check = kLatchSet, .lock = kW25qLock};
// Programmed and erased like the other page families, but with the stricter write check of SST.
constexpr FamilyTraits kW25x = {.programming = Programming::Page, .erasing = Erasing::Plain,
                                .write_check = kBlockProtectClear, .lock = kNoLock};
// No flash identified yet: the flash operations do not run then.
constexpr FamilyTraits kNone = {.programming = Programming::Page, .erasing = Erasing::Plain,
                                .write_check = kLatchSet, .lock = kNoLock};
// clang-format on

}  // namespace

// With no default case, a compiler can warn when a new family is not handled.
FamilyTraits family_traits(FlashFamily family) {
    switch (family) {
    case FLASH_SST:
        return kSst;
    case FLASH_ISSI:
        return kIssi;
    case FLASH_N25Q:
        return kN25q;
    case FLASH_W25Q:
        return kW25q;
    case FLASH_W25X:
        return kW25x;
    case FLASH_NONE:
        return kNone;
    }
    return kNone;  // a value outside the enumeration
}
