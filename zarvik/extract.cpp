#include "zarvik/extract.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zarvik/bitfile.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_read.h"
#include "zarvik/state.h"

uint8_t extract_flash(const char* path, uint32_t start_page) {
    std::printf("\nExtracting External Flash Memory to \"%s\" from flash address 0x%.6llx.\n", path,
                static_cast<unsigned long long>(page_address(start_page)));
    // Only the pages that three address bytes reach can be read.
    if (start_page >= Pages || !in_address_reach(start_page, 1)) return 0;
    const uint32_t pages = reachable_pages() - start_page;

    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::fputs("Cannot open file\n", stderr);
        return 0;
    }
    buffer.assign(size_t(pages) * PageSize, 0x00);
    length = static_cast<int32_t>(buffer.size());
    const uint32_t kept = Spi_Read(buffer.data(), pages, start_page, 1);

    // The image ends with the last byte that is not 0xFF before the first blank page.
    size_t size = size_t(kept) * PageSize;
    while (size > 0 && buffer[size - 1] == 0xFF) --size;
    bool written = std::fwrite(buffer.data(), 1, size, file) == size;
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    release_buffer();
    if (!written) std::fprintf(stderr, "Cannot write file \"%s\": %s\n", path, std::strerror(error));
    return written;
}
