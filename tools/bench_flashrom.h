// flashrom writing and verifying the same data as zarvik, at the same place,
// on its dummy programmer's emulated W25Q128FV: the CPU a peer tool spends
// on the same work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/bench_run.h"

namespace bench {

// flashrom -w of bytes of configuration data (generated from seed, as mkbit
// does) at byte offset; a layout region for anything less than the chip.
Usage flashrom_write(const std::string& flashrom, const std::filesystem::path& work, uint32_t bytes, uint32_t seed,
                     uint32_t offset);

// The command, for the table's caption.
const char* flashrom_command();

}  // namespace bench
