#include "zarvik/flash_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_pages.h"
#include "zarvik/progress.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {
constexpr uint8_t kErased = 0xFF;

// Command and reply of one page read: the opcode, the address and PageSize
// zero bytes that clock the page out behind them.
struct PageBuffers {
    std::vector<uint8_t> command = std::vector<uint8_t>(kCommandBytes + PageSize);
    std::vector<uint8_t> reply = std::vector<uint8_t>(kCommandBytes + PageSize);
};

// Reads one page; its bytes lie in the reply behind the command's four.
const uint8_t* read_page(PageBuffers& buffers, uint64_t page) {
    std::fill(buffers.command.begin(), buffers.command.end(), 0x00);
    std::fill(buffers.reply.begin(), buffers.reply.end(), 0x00);
    Spi_SetCommandRW(OP_READ, buffers.command.data(), static_cast<uint32_t>(page_address(page)));
    Spi_Command(buffers.command.data(), buffers.reply.data(), static_cast<uint32_t>(buffers.command.size()));
    return buffers.reply.data() + kCommandBytes;
}

bool blank(const uint8_t* page) {
    return std::all_of(page, page + PageSize, [](uint8_t b) { return b == kErased; });
}
}  // namespace

uint32_t Spi_Read(uint8_t* dest, uint32_t pages, uint32_t start, uint8_t verbose) {
    if (!in_address_reach(start, pages)) return 0;
    if (verbose) std::puts("Reading  :");
    PageBuffers buffers;
    uint32_t read = 0;
    for (uint32_t i = 0; i < pages; ++i) {
        const uint64_t p = uint64_t{start} + i;
        const uint8_t* page = read_page(buffers, p);
        std::memcpy(dest + uint64_t{i} * PageSize, page, PageSize);
        page_dot(p, verbose);
        if (blank(page)) break;
        read = i + 1;
    }
    if (verbose) {
        std::puts("Done");
        std::fflush(stdout);
    }
    return read;
}

uint8_t Spi_Verify(const uint8_t* data, uint32_t length, uint32_t start, uint8_t verbose) {
    if (!in_address_reach(start, pages_holding(length))) return 0;
    const uint32_t full = length / PageSize;
    const uint32_t rest = length - full * PageSize;
    if (verbose) std::puts("Verifying  :");
    PageBuffers buffers;
    bool same = true;
    uint64_t p = start;
    for (; p < uint64_t{start} + full; ++p) {
        const uint8_t* page = read_page(buffers, p);
        same = std::memcmp(page, data + (p - start) * PageSize, PageSize) == 0;
        // The page's first byte rather than the differing one: it tells an
        // erased page at a glance.
        if (!same) std::printf("Error in Verify: first byte of data [0x%02X] ..\n", page[0]);
        page_dot(p, verbose);
        if (!same) break;
    }
    // The last, partial page is read in full and compared in part, silently.
    if (same && rest > 0) same = std::memcmp(read_page(buffers, p), data + uint64_t{full} * PageSize, rest) == 0;
    if (verbose) {
        if (same)
            std::puts("Pass");
        else
            std::printf("Failed (@ Page: %d)\n", static_cast<int>(p));
    }
    std::fflush(stdout);
    return same ? 1 : 0;
}
