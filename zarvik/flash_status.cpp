/*
 * Reads the status register over SPI and tests it once per call; repeating and pausing are left to
 * the callers. Spi_Write_Check depends on FlashType, so the chip must be identified first.
 */
#include "zarvik/flash_status.h"

#include <cstdio>

#include "zarvik/flash_family.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

uint8_t read_status() {
    const uint8_t command[2] = {OP_READ_STATUS, 0x00};
    uint8_t reply[2] = {};
    Spi_Command(command, reply, sizeof command);
    return reply[1];
}

uint8_t Spi_Check(uint8_t verbose) {
    uint8_t status = read_status();
    if ((status & STATUS_BUSY) == 0) return 1;
    if (verbose)
        std::printf("Error: SPI Status Register [0x%02X] mismatch (Wrong device or device not ready)..\n", status);
    return 0;
}

uint8_t Spi_Write_Check(uint8_t verbose) {
    uint8_t status = read_status();
    const WriteCheck check = family_traits(FlashType).write_check;
    // Bits outside the family's mask are ignored, so they may hold either value.
    if ((status & check.mask) == check.expected) return 1;
    if (verbose)
        std::printf("Error: SPI Write Check Status Register [0x%02X] mismatch (Wrong device or device not ready)..\n",
                    status);
    return 0;
}
