#include "zarvik/flash_pages.h"

#include <algorithm>
#include <cstdio>

#include "zarvik/flash.h"

namespace {
constexpr uint64_t kAddressReach = uint64_t{1} << 24;  // three address bytes
constexpr uint64_t kPagesPerDot = 256;
}  // namespace

uint64_t page_address(uint64_t page) { return page * PageSize; }

uint64_t pages_holding(uint64_t bytes) { return (bytes + PageSize - 1) / PageSize; }

uint8_t in_address_reach(uint32_t first, uint64_t count) {
    if (count == 0) return 1;
    const uint64_t last = (uint64_t{first} + count) * PageSize - 1;
    if (last < kAddressReach) return 1;
    std::printf("Flash address 0x%llx is beyond the 16 MiB that 3-byte addresses reach\n",
                static_cast<unsigned long long>(last));
    return 0;
}

uint32_t Reachable_Pages() { return uint32_t(std::min<uint64_t>(Pages, kAddressReach / PageSize)); }

void progress_dot() {
    std::putchar('.');
    std::fflush(stdout);
}

void page_dot(uint64_t page, uint8_t verbose) {
    if (verbose && page % kPagesPerDot == 0) progress_dot();
}
