// Erasing the headstage flash: the sectors an image will occupy, and 4 KiB
// subsectors.
#pragma once

#include <cstdint>

// Erases every 64 KiB sector whose first page lies among the pages that
// count bytes from page start on occupy. 1 when every erase finished.
uint8_t Spi_PartialErase(uint32_t count, uint32_t start, uint8_t verbose);
// Erases the 4 KiB subsectors at pages start to start + count - 1 (nothing
// on SST). 1 when every erase finished.
uint8_t Spi_Erase(uint32_t count, uint32_t start, uint8_t verbose);
