#include "zarvik/flash_family.h"

namespace {

constexpr LockValues kNoLock = {false, 0x00, 0x00, false, 0x00, 0x00};

// SST and W25X also need their block-protect bits clear before a write.
// clang-format off
//                              programming                 erasing           write check   lock: lockable, mask, value, function bit, locked bits, unlock value
constexpr FamilyTraits kSst  = {Programming::AutoIncrement, Erasing::Checked, {0x1F, 0x02}, kNoLock};
constexpr FamilyTraits kIssi = {Programming::Page,          Erasing::Plain,   {0x03, 0x02}, {true, 0x3C, 0x1C, true,  0x7C, 0x00}};
constexpr FamilyTraits kN25q = {Programming::Page,          Erasing::Plain,   {0x03, 0x02}, {true, 0x7C, 0x3C, false, 0x7C, 0x00}};
constexpr FamilyTraits kW25q = {Programming::Page,          Erasing::Plain,   {0x03, 0x02}, {true, 0x7C, 0x34, false, 0x7C, 0x00}};
constexpr FamilyTraits kW25x = {Programming::Page,          Erasing::Plain,   {0x1F, 0x02}, kNoLock};
// No flash identified yet: the flash operations do not run then.
constexpr FamilyTraits kNone = {Programming::Page,          Erasing::Plain,   {0x03, 0x02}, kNoLock};
// clang-format on

}  // namespace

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
