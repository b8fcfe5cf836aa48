// The headstage flash as a simulator directory keeps it: flash.bin, the
// array byte for byte (erased bytes as 0xFF), mapped into memory so that
// every program and erase is in the file as it happens; and flash.regs, the
// stored status and function registers ("status 34\nfunction 0\n", hex),
// replaced whole whenever they change. A run killed half-way leaves both as
// it would leave silicon: half-erased, half-programmed.
#pragma once

#include <string>

#include "sim/device.h"

namespace sim {

// The flash state of the directory, written through from now on. Files
// that are missing are created whole under a temporary name first: a new
// image erased but for the identity page, the part's power-up registers.
// Throws std::runtime_error naming the file.
FlashState open_flash_files(const std::string& directory, const Settings& settings);

// Puts a file written under a temporary name in the place of path;
// removes the temporary and throws std::runtime_error when it cannot.
void put_in_place(const std::string& temporary, const std::string& path);

// Writes bytes to a new file under a temporary name and puts it in the
// place of path: another process reading path sees the old contents or
// the new, never a part. Throws std::runtime_error with the reason.
void write_whole_file(const std::string& path, const std::string& bytes);

}  // namespace sim
