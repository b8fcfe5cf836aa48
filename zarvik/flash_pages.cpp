/*
 * Converts page numbers to byte addresses and command bytes, and checks page ranges before an
 * operation sends them. PageSize and Pages come from the shared state; PageSize must be nonzero,
 * since two of the functions divide by it.
 */
#include "zarvik/flash_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zarvik/flash_opcodes.h"
#include "zarvik/state.h"

namespace {
constexpr uint64_t kAddressReach = uint64_t{1} << 24;  // three address bytes
}  // namespace

void Spi_SetCommandRW(uint8_t opcode, uint8_t* dest, uint32_t address) {
    dest[0] = opcode;
    // Bits above the 24th are dropped without notice, so callers check the range first.
    dest[1] = static_cast<uint8_t>(address >> 16);
    dest[2] = static_cast<uint8_t>(address >> 8);
    dest[3] = static_cast<uint8_t>(address);
}

void lay_page_program(uint8_t* dest, uint64_t page, const uint8_t* data, uint32_t count) {
    Spi_SetCommandRW(OP_PAGE_PROGRAM, dest, static_cast<uint32_t>(page_address(page)));
    std::memcpy(dest + kCommandBytes, data, count);
    // count must not exceed PageSize, or the unsigned fill length wraps to a huge value.
    std::memset(dest + kCommandBytes + count, 0x00, PageSize - count);
}

uint64_t page_address(uint64_t page) { return page * PageSize; }

// Rounds up: with 256-byte pages, 257 bytes give (257 + 255) / 256 = 2, and 0 bytes give 0.
uint64_t pages_holding(uint64_t bytes) { return (bytes + PageSize - 1) / PageSize; }

// The flash takes an address past its end modulo its size, and a larger one
// than three bytes carry never arrives: either would touch other data.
uint8_t in_address_reach(uint32_t first, uint64_t count) {
    // Handled first, because with first 0 the subtraction below would wrap.
    if (count == 0) return 1;
    const uint64_t last = (uint64_t{first} + count) * PageSize - 1;
    const uint32_t flash_bytes = Pages * PageSize;
    if (last >= flash_bytes)
        std::printf("Flash address 0x%llx is beyond the end of the flash (%u bytes)\n",
                    static_cast<unsigned long long>(last), flash_bytes);
    else if (last >= kAddressReach)
        std::printf("Flash address 0x%llx is beyond the 16 MiB that 3-byte addresses reach\n",
                    static_cast<unsigned long long>(last));
    else
        return 1;
    return 0;
}

// With 256-byte pages the cap is 16777216 / 256 = 65536 pages.
uint32_t reachable_pages() { return uint32_t(std::min<uint64_t>(Pages, kAddressReach / PageSize)); }
