#include "zarvik/flash_erase.h"

#include <array>
#include <cstdio>

#include "platform/sleep.h"
#include "zarvik/enabled_command.h"
#include "zarvik/flash_family.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_sst.h"
#include "zarvik/flash_status.h"
#include "zarvik/flash_waits.h"
#include "zarvik/progress.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {
constexpr const char* kErasing = "Erasing    :";
constexpr const char* kFailed = "Failed Erasing Flash.";
constexpr const char* kSstFailed = "Failed Erasing SST Flash.";

void lay_erase(uint8_t opcode, uint8_t* command, uint64_t page) {
    Spi_SetCommandRW(opcode, command, static_cast<uint32_t>(page_address(page)));
}

// Write enable and the erase of the block at this page, then the erase wait.
uint8_t erase(uint8_t opcode, uint64_t page) {
    std::array<uint8_t, kCommandBytes> command;
    lay_erase(opcode, command.data(), page);
    send_enabled(command.data(), static_cast<uint32_t>(command.size()));
    return erase_wait();
}

// Write enable, the 64 KiB erase of the sector at this page, the erase wait.
uint8_t erase_sector(Erasing erasing, uint64_t page, uint8_t verbose) {
    switch (erasing) {
    case Erasing::Plain:
        return erase(OP_SECTOR_ERASE, page);
    case Erasing::Checked: {
        // A pause and a checked write enable; the erase follows whatever the check says.
        send_opcode(OP_WRITE_ENABLE);
        sleep_us(kCommandPauseUs);
        sst_retry(Spi_Write_Check, verbose);
        std::array<uint8_t, kCommandBytes> command;
        lay_erase(OP_SECTOR_ERASE, command.data(), page);
        spi_send(command.data(), static_cast<uint32_t>(command.size()));
        return erase_wait();
    }
    }
    return erase(OP_SECTOR_ERASE, page);
}

// Before the first sector: what the family needs, and the line a failure ends with.
const char* prepare_sectors(Erasing erasing) {
    switch (erasing) {
    case Erasing::Plain:
        return kFailed;
    case Erasing::Checked:
        sst_unlock();
        return kSstFailed;
    }
    return kFailed;
}

// Write enable, the 4 KiB erase of the subsector at each page, the erase
// wait; a failed erase does not stop the others.
uint8_t erase_subsectors(uint32_t count, uint32_t start, uint8_t verbose) {
    uint8_t ok = 1;
    for (uint64_t p = start; p < uint64_t{start} + count; ++p) {
        if (!erase(OP_SUBSECTOR_ERASE, p)) ok = 0;
        if (verbose) progress_dot();
    }
    if (verbose) std::puts(ok ? "Ok" : kFailed);
    return ok;
}
}  // namespace

uint8_t Spi_PartialErase(uint32_t count, uint32_t start, uint8_t verbose) {
    const uint64_t end = uint64_t{start} + pages_holding(count);
    if (!in_address_reach(start, end - start)) return 0;
    phase_begin(Phase::Erase, start, (end - start) * PageSize, verbose);
    const Erasing erasing = family_traits(FlashType).erasing;
    const char* failed = prepare_sectors(erasing);
    uint8_t ok = 1;
    // Only the sectors that begin inside the range are erased: one the range
    // begins inside of keeps its contents, one it ends inside of is erased whole.
    for (uint64_t p = start; ok && p < end; ++p) {
        if (page_address(p) % SectorSize == 0) ok = erase_sector(erasing, p, verbose);
        page_dot(p, verbose);
    }
    phase_end(ok ? "Ok" : failed, verbose);
    return ok;
}

uint8_t Spi_Erase(uint32_t count, uint32_t start, uint8_t verbose) {
    if (!in_address_reach(start, count)) return 0;
    heading(kErasing, verbose);
    switch (family_traits(FlashType).erasing) {
    case Erasing::Plain:
        return erase_subsectors(count, start, verbose);
    case Erasing::Checked:
        return 1;  // the SST parts are not sent subsector erases
    }
    return 1;
}
