#include <cstdio>

#include "zarvik/flash.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/spi.h"

void Spi_Send(const uint8_t* command, uint32_t count) { Spi_Command(command, nullptr, count); }

uint8_t Spi_ReadStatus() {
    const uint8_t command[2] = {OP_READ_STATUS, 0x00};
    uint8_t reply[2] = {};
    Spi_Command(command, reply, sizeof command);
    return reply[1];
}

uint8_t Spi_Check(uint8_t verbose) {
    uint8_t status = Spi_ReadStatus();
    if ((status & STATUS_BUSY) == 0) return 1;
    if (verbose)
        std::printf("Error: SPI Status Register [0x%02X] mismatch (Wrong device or device not ready)..\n", status);
    return 0;
}

bool Sst_Programming(FlashFamily family) {
    switch (family) {
    case FLASH_SST:
        return true;
    case FLASH_ISSI:
    case FLASH_N25Q:
    case FLASH_W25Q:
    case FLASH_W25X:
    case FLASH_NONE:
        return false;
    }
    return false;
}

namespace {
struct WriteCheck {
    uint8_t mask, expected;
};

// SST and W25X also need their block-protect bits clear before a write.
WriteCheck write_check(FlashFamily family) {
    switch (family) {
    case FLASH_SST:
    case FLASH_W25X:
        return {0x1F, 0x02};
    case FLASH_ISSI:
    case FLASH_N25Q:
    case FLASH_W25Q:
    case FLASH_NONE:
        return {0x03, 0x02};
    }
    return {0x03, 0x02};
}
}  // namespace

uint8_t Spi_Write_Check(uint8_t verbose) {
    uint8_t status = Spi_ReadStatus();
    WriteCheck check = write_check(FlashType);
    if ((status & check.mask) == check.expected) return 1;
    if (verbose)
        std::printf("Error: SPI Write Check Status Register [0x%02X] mismatch (Wrong device or device not ready)..\n",
                    status);
    return 0;
}
