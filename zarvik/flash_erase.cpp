#include <array>
#include <cstdio>

#include "platform/sleep.h"
#include "zarvik/flash.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_sst.h"
#include "zarvik/flash_steps.h"
#include "zarvik/flash_write.h"

namespace {
constexpr const char* kErasing = "Erasing    :";
constexpr const char* kFailed = "Failed Erasing Flash.";

void send_erase(uint8_t opcode, uint64_t page) {
    std::array<uint8_t, kCommandBytes> command;
    Spi_SetCommandRW(opcode, command.data(), static_cast<uint32_t>(page_address(page)));
    Spi_Send(command.data(), static_cast<uint32_t>(command.size()));
}

// Write enable, the 64 KiB erase of the sector at this page, the erase wait.
uint8_t erase_sector(uint64_t page, uint8_t verbose) {
    send_opcode(OP_WRITE_ENABLE);
    if (Sst_Programming(FlashType)) {
        // SST: a pause and a checked write enable; the erase follows
        // whatever the check says.
        sleep_us(kCommandPauseUs);
        sst_retry(Spi_Write_Check, verbose);
    }
    send_erase(OP_SECTOR_ERASE, page);
    return Spi_EraseWait();
}
}  // namespace

uint8_t Spi_PartialErase(uint32_t count, uint32_t start, uint8_t verbose) {
    const uint64_t end = uint64_t{start} + pages_holding(count);
    if (!in_address_reach(start, end - start)) return 0;
    heading(kErasing, verbose);
    const char* failed = kFailed;
    if (Sst_Programming(FlashType)) {
        Spi_SstUnlock();
        failed = "Failed Erasing SST Flash.";
    }
    uint8_t ok = 1;
    // Only the sectors that begin inside the range are erased: one the range
    // begins inside of keeps its contents, one it ends inside of is erased whole.
    for (uint64_t p = start; ok && p < end; ++p) {
        if (page_address(p) % SectorSize == 0) ok = erase_sector(p, verbose);
        page_dot(p, verbose);
    }
    if (verbose) std::puts(ok ? "Ok" : failed);
    return ok;
}

uint8_t Spi_Erase(uint32_t count, uint32_t start, uint8_t verbose) {
    if (!in_address_reach(start, count)) return 0;
    heading(kErasing, verbose);
    if (Sst_Programming(FlashType)) return 1;
    uint8_t ok = 1;
    // A failed erase does not stop the others.
    for (uint64_t p = start; p < uint64_t{start} + count; ++p) {
        send_opcode(OP_WRITE_ENABLE);
        send_erase(OP_SUBSECTOR_ERASE, p);
        if (!Spi_EraseWait()) ok = 0;
        if (verbose) progress_dot();
    }
    if (verbose) std::puts(ok ? "Ok" : kFailed);
    return ok;
}
