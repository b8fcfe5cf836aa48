// The bitstream path: read a .bit file, then verify the flash against its
// configuration data or program it (erase, write, verify, lock).
#pragma once

#include <cstdint>

// 1 when the action succeeded.
uint8_t verify_bitfile(const char* path, uint32_t start_page);
uint8_t program_bitfile(const char* path, uint32_t start_page, bool keep_unlocked);
