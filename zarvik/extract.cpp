#include "zarvik/extract.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zarvik/file_error.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_read.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/state.h"

namespace {

// The image is written beside FILE under a new name and renamed over it only
// once it is complete, so that a failed or interrupted extraction leaves
// FILE as it was. A run can end in any transaction (a signal, a lost
// device), so the unfinished file is removed on the way out as well.
std::string unfinished;

void remove_unfinished() {
    if (!unfinished.empty()) unlink(unfinished.c_str());
    unfinished.clear();
}

// Opens where the image goes: a new file of the owner alone in FILE's
// directory, or FILE itself when it exists and is not a regular file or a
// symbolic link (/dev/null, a pipe). nullptr with errno on failure.
FILE* open_image(const char* path) {
    struct stat info;
    if (lstat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return std::fopen(path, "wb");
    const std::string name = path;
    const size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string temporary = directory + "." + name.substr(slash + 1) + ".XXXXXX";
    static const bool registered = std::atexit(remove_unfinished) == 0;
    (void)registered;
    const int fd = mkstemp(temporary.data());  // created exclusively, mode 0600
    if (fd < 0) return nullptr;
    unfinished = temporary;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        close(fd);
        remove_unfinished();
        errno = error;
    }
    return file;
}

// Closes the image and puts it in place; false with errno on failure.
bool finish_image(FILE* file, const char* path, bool written) {
    int error = errno;  // of a failed write
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    // The rename replaces a symbolic link itself, never the file it points to.
    if (written && !unfinished.empty() && std::rename(unfinished.c_str(), path) != 0) {
        written = false;
        error = errno;
    }
    if (written) unfinished.clear();
    errno = error;
    return written;
}

}  // namespace

uint8_t extract_flash(const char* path, uint32_t start_page) {
    std::printf("\nExtracting External Flash Memory to \"%s\" from flash address 0x%.6llx.\n", path,
                static_cast<unsigned long long>(page_address(start_page)));
    // Only the pages that three address bytes reach can be read.
    if (start_page >= Pages || !in_address_reach(start_page, 1)) return 0;
    const uint32_t pages = reachable_pages() - start_page;

    FILE* file = open_image(path);
    if (!file) {
        const int error = errno;
        std::fputs("Cannot open file\n", stderr);
        report_file_error(path, error);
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
    read_pages(pages, start_page, 1, [&](uint32_t, const uint8_t* page) {
        const uint8_t* end = page + PageSize;
        while (end > page && end[-1] == kErased) --end;
        if (end == page || !written) return;  // the blank page that ends the run
        const size_t size = size_t(end - page);
        written = std::fwrite(erased.data(), 1, held, file) == held && std::fwrite(page, 1, size, file) == size;
        if (!written) error = errno;
        held = PageSize - size;
    });
    // An image read in part, or during an interrupt, must not replace FILE.
    stop_if_interrupted();
    if (spi_short_answers != short_before) {
        std::fclose(file);
        remove_unfinished();
        report_file_problem(path, "left as it was: the flash could not be read in full");
        return 0;
    }
    errno = error;
    written = finish_image(file, path, written);
    error = errno;
    remove_unfinished();
    if (!written) std::fprintf(stderr, "Cannot write file \"%s\": %s\n", path, std::strerror(error));
    return written;
}
