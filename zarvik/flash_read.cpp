#include "zarvik/flash_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zarvik/flash_pages.h"
#include "zarvik/progress.h"
#include "zarvik/read_stream.h"
#include "zarvik/state.h"

namespace {
bool blank(const uint8_t* page) {
    return std::all_of(page, page + PageSize, [](uint8_t b) { return b == kErased; });
}
}  // namespace

uint32_t read_pages(uint32_t pages, uint32_t start, uint8_t verbose,
                    const std::function<void(uint32_t index, const uint8_t* page)>& keep) {
    if (!in_address_reach(start, pages)) return 0;
    if (verbose) std::puts("Reading  :");
    // No read-ahead: reading stops at the first blank page, and not a frame later.
    ReadStream stream = open_read_stream(start, pages, false);
    uint32_t read = 0;
    for (uint32_t i = 0; i < pages; ++i) {
        const uint8_t* page = next_page(stream);
        keep(i, page);
        page_dot(uint64_t{start} + i, verbose);
        if (blank(page)) break;
        read = i + 1;
    }
    if (verbose) {
        std::puts("Done");
        std::fflush(stdout);
    }
    return read;
}

uint32_t Spi_Read(uint8_t* dest, uint32_t pages, uint32_t start, uint8_t verbose) {
    return read_pages(pages, start, verbose, [dest](uint32_t i, const uint8_t* page) {
        std::memcpy(dest + uint64_t{i} * PageSize, page, PageSize);
    });
}

uint8_t Spi_Verify(const uint8_t* data, uint32_t length, uint32_t start, uint8_t verbose) {
    if (!in_address_reach(start, pages_holding(length))) return 0;
    const uint32_t full = length / PageSize;
    const uint32_t rest = length - full * PageSize;
    if (verbose) std::puts("Verifying  :");
    ReadStream stream = open_read_stream(start, static_cast<uint32_t>(pages_holding(length)), fast_schedule);
    bool same = true;
    uint64_t p = start;
    for (; p < uint64_t{start} + full; ++p) {
        const uint8_t* page = next_page(stream);
        same = std::memcmp(page, data + (p - start) * PageSize, PageSize) == 0;
        // The page's first byte rather than the differing one: it tells an
        // erased page at a glance.
        if (!same) std::printf("Error in Verify: first byte of data [0x%02X] ..\n", page[0]);
        page_dot(p, verbose);
        if (!same) break;
    }
    // The last, partial page is read in full and compared in part, silently.
    if (same && rest > 0) same = std::memcmp(next_page(stream), data + uint64_t{full} * PageSize, rest) == 0;
    close_read_stream(stream);
    if (verbose) {
        if (same)
            std::puts("Pass");
        else
            std::printf("Failed (@ Page: %d)\n", static_cast<int>(p));
    }
    std::fflush(stdout);
    return same ? 1 : 0;
}
