// The SPI flash commands zarvik sends.
#pragma once

#include <cstdint>

enum FlashOpcode : uint8_t {
    OP_WRITE_STATUS = 0x01,     // write status register
    OP_PAGE_PROGRAM = 0x02,     // program up to one page
    OP_READ = 0x03,             // read data
    OP_WRITE_DISABLE = 0x04,    // also ends SST auto-address-increment programming
    OP_READ_STATUS = 0x05,      // read status register
    OP_WRITE_ENABLE = 0x06,     // set the write-enable latch
    OP_SUBSECTOR_ERASE = 0x20,  // erase 4 KiB
    OP_WRITE_FUNCTION = 0x42,   // ISSI: write function register
    OP_READ_FUNCTION = 0x48,    // ISSI: read function register
    OP_SST_EWSR = 0x50,         // SST: enable writing the status register
    OP_RESET_ENABLE = 0x66,     // reset enable (no reset follows)
    OP_SST_DBSY = 0x80,         // SST: no busy indication on SO during AAI programming
    OP_JEDEC_ID = 0x9F,         // manufacturer, memory type, capacity
    OP_SST_AAI = 0xAD,          // SST: auto-address-increment programming
    OP_SECTOR_ERASE = 0xD8,     // erase 64 KiB
};

constexpr uint8_t STATUS_BUSY = 0x01;           // write in progress
constexpr uint8_t STATUS_WRITE_ENABLED = 0x02;  // the write-enable latch
