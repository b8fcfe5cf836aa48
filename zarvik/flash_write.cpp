#include "zarvik/flash_write.h"

#include <vector>

#include "zarvik/enabled_command.h"
#include "zarvik/flash_family.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_sst.h"
#include "zarvik/flash_waits.h"
#include "zarvik/program_stream.h"
#include "zarvik/progress.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"
#include "zarvik/write_outcome.h"

namespace {

// Write enable, then one page program of count data bytes; the rest of the
// page is programmed with 0x00.
void program_page(uint64_t page, const uint8_t* data, uint32_t count) {
    // Kept between calls so that its storage is reused from page to page.
    static std::vector<uint8_t> command;
    command.resize(kCommandBytes + PageSize);
    lay_page_program(command.data(), page, data, count);
    send_enabled(command.data(), static_cast<uint32_t>(command.size()));
}

WriteOutcome page_write(const uint8_t* data, uint32_t count, uint32_t start, uint8_t verbose) {
    uint32_t first = 0;
    if (fast_schedule) {
        const StreamOutcome streamed = stream_pages(data, count, start, verbose);
        // Without a handover the stream's result is final; otherwise next is the index, counted
        // from start, of the first page still to program.
        if (!streamed.handed_over) return streamed.outcome;
        first = streamed.next;
    }
    const uint32_t full = count / PageSize;
    for (uint32_t i = first; i < full; ++i) {
        const uint64_t p = uint64_t{start} + i;
        program_page(p, data + uint64_t{i} * PageSize, PageSize);
        const uint8_t ready = ready_within(kReadsAfterPage);
        page_dot(p, verbose);
        if (!ready) return {false, p};
    }
    const uint32_t rest = count - full * PageSize;
    const uint64_t last = uint64_t{start} + full;
    // first > full means that the partial page is already dealt with. For 600 bytes full is 2 and
    // rest is 88, so a handover at index 3 leaves nothing to send.
    if (rest == 0 || first > full) return {true, last};
    program_page(last, data + uint64_t{full} * PageSize, rest);
    return {ready_within(kReadsAfterLastPage) != 0, last};
}

WriteOutcome family_write(const uint8_t* data, uint32_t count, uint32_t start, uint8_t verbose) {
    switch (family_traits(FlashType).programming) {
    case Programming::Page:
        return page_write(data, count, start, verbose);
    case Programming::AutoIncrement:
        return sst_write(data, count, start, verbose);
    }
    // The switch has no default, so a compiler can warn when a new Programming value has no case;
    // such a value would end up here.
    return page_write(data, count, start, verbose);
}
}  // namespace

uint8_t Spi_Write(const uint8_t* data, uint32_t count, uint32_t start, uint8_t verbose) {
    if (!in_address_reach(start, pages_holding(count))) return 0;
    phase_begin(Phase::Program, start, count, verbose);
    const WriteOutcome outcome = family_write(data, count, start, verbose);
    phase_end(outcome.ok ? "Ok" : failed_at(outcome.failed_page).c_str(), verbose);
    return outcome.ok ? 1 : 0;
}
