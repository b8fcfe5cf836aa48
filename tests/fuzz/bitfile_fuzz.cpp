// libFuzzer target for the bitstream reader: every input is offered to
// readFile as a file, and the result must agree with what it leaves behind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "zarvik/bitfile.h"
#include "zarvik/state.h"

namespace {

// The smallest file with data: preamble, key, 4 length bytes, data.
constexpr size_t kOverhead = 13 + 1 + 4;

// An anonymous in-memory file, opened afresh by readFile through its /proc path.
int inputFile() {
    static const int fd = memfd_create("bitfile_fuzz", 0);
    if (fd < 0) {
        std::abort();
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = inputFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) {
        std::abort();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const uint8_t result = readFile(path.c_str());
    const bool consistent = result == 1
                                ? length >= 0 && buffer.size() == size_t(length) && buffer.size() + kOverhead <= size
                                : result == 0 && buffer.empty();
    if (!consistent) {
        std::abort();
    }
    release_buffer();
    return 0;
}
