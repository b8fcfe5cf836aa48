// The operations that change the headstage flash: erasing the sectors an
// image will occupy, programming the image, erasing subsectors.
#pragma once

#include <cstdint>

// Erases every 64 KiB sector whose first page lies among the pages that
// count bytes from page start on occupy. 1 when every erase finished.
uint8_t Spi_PartialErase(uint32_t count, uint32_t start, uint8_t verbose);
// Programs count bytes of data from page start on. 1 when the flash was
// seen ready after every page (after the whole run on SST).
uint8_t Spi_Write(const uint8_t* data, uint32_t count, uint32_t start, uint8_t verbose);
// Erases the 4 KiB subsectors at pages start to start + count - 1 (nothing
// on SST). 1 when every erase finished.
uint8_t Spi_Erase(uint32_t count, uint32_t start, uint8_t verbose);
