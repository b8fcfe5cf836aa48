// The flash's status register and the two tests built on it.
#pragma once

#include <cstdint>

// The status register.
uint8_t read_status();
// 1 when the flash is not busy.
uint8_t Spi_Check(uint8_t verbose);
// 1 when the flash is idle with its write-enable latch set (and whatever
// else its family demands before a write).
uint8_t Spi_Write_Check(uint8_t verbose);
