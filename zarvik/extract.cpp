#include "zarvik/extract.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "zarvik/file_error.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_read.h"
#include "zarvik/image_file.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/run_notes.h"
#include "zarvik/state.h"

uint8_t extract_flash(const char* path, uint32_t start_page) {
    std::printf("\nExtracting External Flash Memory to \"%s\" from flash address 0x%.6llx.\n", path,
                static_cast<unsigned long long>(page_address(start_page)));
    // Only the pages that three address bytes reach can be read.
    if (start_page >= Pages || !in_address_reach(start_page, 1)) return 0;
    const uint32_t pages = reachable_pages() - start_page;

    FILE* file = open_image(path);
    if (!file) {
        stop_if_interrupted();
        return 0;
    }
    // The image ends with the last byte that is not 0xFF before the first
    // blank page. Each page goes to the file as it comes, but for its
    // trailing 0xFF bytes: they are written once a later page shows that
    // they lie inside the image.
    const std::vector<uint8_t> erased(PageSize, kErased);
    size_t held = 0;
    bool written = true;
    int error = 0;
    const uint32_t short_before = spi_short_answers;
    const uint64_t started_us = phase_start();
    uint64_t read = 0;
    read_pages(pages, start_page, 1, [&](uint32_t, const uint8_t* page) {
        read += PageSize;
        const uint8_t* end = page + PageSize;
        while (end > page && end[-1] == kErased) --end;
        if (end == page || !written) return;  // the blank page that ends the run
        const size_t size = size_t(end - page);
        written = std::fwrite(erased.data(), 1, held, file) == held && std::fwrite(page, 1, size, file) == size;
        if (!written) error = errno ? errno : EIO;
        held = PageSize - size;
    });
    // An image read in part, or during an interrupt, must not replace FILE.
    stop_if_interrupted();
    note_phase("extract", read, started_us, spi_short_answers == short_before);
    if (spi_short_answers != short_before) {
        discard_image(file);
        report_file_problem(path, "left as it was: the flash could not be read in full");
        return 0;
    }
    return finish_image(file, path, error);
}
