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
    phase_begin(Phase::Read, start, uint64_t{pages} * PageSize, verbose);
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
    phase_end("Done", verbose);
    std::fflush(stdout);
    return read;
}

uint32_t Spi_Read(uint8_t* dest, uint32_t pages, uint32_t start, uint8_t verbose) {
    return read_pages(pages, start, verbose, [dest](uint32_t i, const uint8_t* page) {
        std::memcpy(dest + uint64_t{i} * PageSize, page, PageSize);
    });
}

namespace {
// A page, or the first n bytes of it, as the flash holds it, compared with
// the image: a page read alone that came short is read once more, as is one
// read ahead when answers still on their way do not all come whole.
const uint8_t* compare_page(ReadStream& stream, const uint8_t* expected, size_t n, bool& same) {
    const uint8_t* page = next_page(stream);
    same = std::memcmp(page, expected, n) == 0;
    if (!same) {
        page = recheck_page(stream);
        same = std::memcmp(page, expected, n) == 0;
    }
    return page;
}

// The page's first byte rather than the differing one: it tells an erased
// page at a glance.
void tell_difference(uint8_t first_byte) {
    progress_before_line();
    std::printf("Error in Verify: first byte of data [0x%02X] ..\n", first_byte);
}

// After answers went missing while reading ahead, the whole pages compared
// before `end` may each have been compared with a later page: they are read
// again alone. The first that differs, with its first byte, or end.
uint64_t first_difference(const uint8_t* data, uint32_t start, uint64_t end, uint8_t& first_byte) {
    ReadStream again = open_read_stream(start, static_cast<uint32_t>(end - start), false);
    for (uint64_t p = start; p < end; ++p) {
        bool same = true;
        const uint8_t* page = compare_page(again, data + (p - start) * PageSize, PageSize, same);
        if (!same) {
            first_byte = page[0];
            return p;
        }
    }
    return end;
}
}  // namespace

uint8_t Spi_Verify(const uint8_t* data, uint32_t length, uint32_t start, uint8_t verbose) {
    if (!in_address_reach(start, pages_holding(length))) return 0;
    const uint32_t full = length / PageSize;
    const uint32_t rest = length - full * PageSize;
    phase_begin(Phase::Verify, start, length, verbose);
    ReadStream stream = open_read_stream(start, static_cast<uint32_t>(pages_holding(length)), fast_schedule);
    bool same = true;
    uint64_t p = start;
    for (; p < uint64_t{start} + full; ++p) {
        uint8_t first_byte = compare_page(stream, data + (p - start) * PageSize, PageSize, same)[0];
        if (stream.out_of_step) {
            stream.out_of_step = false;
            const uint64_t differs = first_difference(data, start, p + same, first_byte);
            if (differs < p + same) {
                p = differs;
                same = false;
            }
        }
        if (!same) tell_difference(first_byte);
        page_dot(p, verbose);
        if (!same) break;
    }
    // The last, partial page is read in full and compared in part, silently.
    if (same && rest > 0) {
        compare_page(stream, data + uint64_t{full} * PageSize, rest, same);
        uint8_t first_byte = 0;
        if (stream.out_of_step && (p = first_difference(data, start, p, first_byte)) < uint64_t{start} + full) {
            same = false;
            tell_difference(first_byte);
        }
    }
    close_read_stream(stream);
    phase_end(same ? "Pass" : failed_at(p).c_str(), verbose);
    std::fflush(stdout);
    return same ? 1 : 0;
}
