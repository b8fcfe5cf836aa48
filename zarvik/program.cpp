#include "zarvik/program.h"

#include <cstdio>
#include <cstring>

#include "platform/file_note.h"
#include "zarvik/bitfile.h"
#include "zarvik/flash_erase.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_read.h"
#include "zarvik/flash_write.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/protection.h"
#include "zarvik/run_notes.h"
#include "zarvik/state.h"

namespace {

// Reads the file's data if it fits between the start page and the end of
// the reachable flash; on failure no data is kept.
bool load(const char* path, uint32_t start_page) {
    note_file_read(path);
    return readFile(path, int64_t(reachable_pages()) * PageSize - int64_t(page_address(start_page)));
}

// Programming from page 0 overwrites what lets the headstage start: ask first.
bool confirmed() {
    std::puts("\nOverwriting programming bitfile");
    std::printf("Continue? (yes or no) ");
    char word[11] = {};
    bool yes = std::scanf("%10s", word) == 1 && std::strcmp(word, "yes") == 0;
    stop_if_interrupted();
    if (!yes) std::puts("Aborting...");
    return yes;
}

}  // namespace

uint8_t verify_bitfile(const char* path, uint32_t start_page) {
    if (!load(path, start_page)) return 0;
    std::printf("\nVerifying External Flash Memory with \"%s\" at flash address 0x%.6llx.\n", path,
                static_cast<unsigned long long>(page_address(start_page)));
    uint8_t ok =
        timed_phase("verify", length, [&] { return Spi_Verify(buffer.data(), uint32_t(length), start_page, 1); });
    release_buffer();
    return ok;
}

uint8_t program_bitfile(const char* path, uint32_t start_page, bool keep_unlocked) {
    if (!load(path, start_page)) return 0;
    std::printf("\nProgramming External Flash Memory with \"%s\" at flash address 0x%.6llx.\n", path,
                static_cast<unsigned long long>(page_address(start_page)));
    uint8_t ok = 0;
    if (start_page != 0 || confirmed()) {
        // An unlock that did not take fails the action, but the image is
        // still written where the flash lets it be, as after a good unlock.
        const uint8_t unlocked = start_page != 0 || unprotect_lower();
        ok =
            timed_phase("erase", length, [&] { return Spi_PartialErase(uint32_t(length), start_page, 1); }) &&
            timed_phase("program", length, [&] { return Spi_Write(buffer.data(), uint32_t(length), start_page, 1); }) &&
            timed_phase("verify", length, [&] { return Spi_Verify(buffer.data(), uint32_t(length), start_page, 1); });
        // The image is in place and verified; a lock that did not take still fails the action.
        if (ok && !keep_unlocked) ok = protect_lower();
        ok = ok && unlocked;
    }
    release_buffer();
    return ok;
}
