// mkbit OUT.bit SIZE [SEED]: writes a sample bitstream file with SIZE bytes
// of configuration-like data generated from SEED (default 1).
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "tools/bitgen.h"

namespace {

// The whole text must be one decimal number that fits 32 bits. "12k" fails because parsing stops
// before the k; "-1", an empty text and 4294967296 fail with an error from from_chars.
bool parse_number(const char* text, uint32_t& value) {
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end && stop != text;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t size = 0;
    uint32_t seed = 1;
    // The argument count is tested first, so argv[2] and argv[3] are parsed only when present.
    if (argc < 3 || argc > 4 || !parse_number(argv[2], size) || (argc == 4 && !parse_number(argv[3], seed))) {
        std::fputs("usage: mkbit OUT.bit SIZE [SEED]\n", stderr);
        return 2;
    }
    const std::vector<uint8_t> file = bitgen::sample_file(bitgen::config_data(size, seed));
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "mkbit: cannot create %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose comes first in the condition so that it runs even after a short write; buffered bytes
    // may fail only here.
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "mkbit: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
