// The headstage flash as identification found it, and the status tests
// every flash operation builds on.
#pragma once

#include <cstdint>

enum FlashFamily : uint32_t {
    FLASH_NONE = 0,
    FLASH_SST = 1,
    FLASH_ISSI = 2,
    FLASH_N25Q = 3,
    FLASH_W25Q = 4,
    FLASH_W25X = 5,
};

extern FlashFamily FlashType;
extern uint32_t Pages;
extern uint32_t PageSize;
extern uint32_t SectorSize;
extern uint32_t SectorErase;  // one-second status polls an erase may take

// Reads the JEDEC ID and fills the geometry from the chip table; 1 when
// the chip is known. verbose governs only the success line.
uint8_t Spi_Identify(uint8_t verbose);
// Opcode and three address bytes (most significant first) into dest[0..3].
void Spi_SetCommandRW(uint8_t opcode, uint8_t* dest, uint32_t address);
// 1 when the flash is not busy.
uint8_t Spi_Check(uint8_t verbose);
// 1 when the flash is idle with its write-enable latch set.
uint8_t Spi_Write_Check(uint8_t verbose);
// True for the families written by SST auto-address-increment programming
// (with their unlock sequence and checked write enables), false for those
// written page by page.
bool Sst_Programming(FlashFamily family);
// The status register.
uint8_t Spi_ReadStatus();
// Sends a command that needs no answer.
void Spi_Send(const uint8_t* command, uint32_t count);
