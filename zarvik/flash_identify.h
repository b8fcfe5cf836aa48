// Identification of the headstage flash by its JEDEC ID.
#pragma once

#include <cstdint>

// Reads the JEDEC ID and fills the geometry from the chip table; 1 when
// the chip is known. verbose governs only the success line.
uint8_t Spi_Identify(uint8_t verbose);
