// Programming an image into the headstage flash, the way its family is
// programmed.
#pragma once

#include <cstdint>

// Programs count bytes of data from page start on. 1 when the flash was
// seen ready after every page (after the whole run on SST).
uint8_t Spi_Write(const uint8_t* data, uint32_t count, uint32_t start, uint8_t verbose);
