/*
 * Builds a chip-sized image around the generated data, hands it to flashrom through files in the
 * work directory and returns the cheapest of several runs.
 */
#include "tools/bench_flashrom.h"

#include <cstdio>

#include "tools/bitgen.h"

namespace bench {

namespace {
namespace fs = std::filesystem;
constexpr uint32_t kChipBytes = 16 * 1024 * 1024;
constexpr const char* kRegion = "bitstream";
}  // namespace

const char* flashrom_command() {
    return "flashrom -p dummy:emulate=W25Q128FV,image=CHIP [-l LAYOUT -i bitstream] -w IMAGE";
}

Usage flashrom_write(const std::string& flashrom, const fs::path& work, uint32_t bytes, uint32_t seed,
                     uint32_t offset) {
    const fs::path image = work / "flashrom-image.bin", chip = work / "flashrom-chip.bin",
                   layout = work / "flashrom-layout.txt";
    {
        // Made and dropped before the runs: a child's peak memory counts this process's at the spawn.
        std::string file(kChipBytes, '\xFF');
        // config_data returns exactly bytes characters, so the file stays chip-sized as long as
        // offset + bytes does not exceed kChipBytes.
        file.replace(offset, bytes, bitgen::config_data(bytes, seed));
        write_file(image, file);
    }
    std::vector<std::string> argv = {flashrom, "-p", "dummy:emulate=W25Q128FV,image=" + chip.string()};
    if (bytes < kChipBytes) {
        char line[64];
        // The end address is inclusive: offset 0x10000 with 0x100 bytes gives 00010000:000100ff.
        std::snprintf(line, sizeof line, "%08x:%08x %s\n", offset, offset + bytes - 1, kRegion);
        write_file(layout, line);
        argv.insert(argv.end(), {"-l", layout.string(), "-i", kRegion});
    }
    argv.insert(argv.end(), {"-w", image.string()});
    // Dropping the chip file keeps a run from starting on what the previous one wrote.
    const auto erased = [&] { fs::remove(chip); };
    return least_of_runs(erased, argv, {}, "/dev/null", (work / "flashrom-out.txt").string());
}

}  // namespace bench
