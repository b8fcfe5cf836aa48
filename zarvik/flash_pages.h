// Pages of the headstage flash as the read, erase and program operations
// address them: byte addresses, the opcode and three address bytes in front
// of a command, and the limits of what they may address: the end of the
// flash and the 16 MiB that three address bytes reach.
#pragma once

#include <cstdint>

// What Spi_SetCommandRW lays out in front of any data: opcode and three address bytes.
constexpr uint32_t kCommandBytes = 4;
// What an erased flash byte reads; programming only clears bits, so writing it changes nothing.
constexpr uint8_t kErased = 0xFF;

// Opcode and three address bytes (most significant first) into dest[0..3].
void Spi_SetCommandRW(uint8_t opcode, uint8_t* dest, uint32_t address);
// A page program of page into dest (kCommandBytes + PageSize bytes): opcode,
// address, count data bytes, the rest of the page 0x00.
void lay_page_program(uint8_t* dest, uint64_t page, const uint8_t* data, uint32_t count);
// Page index times PageSize, in 64 bits so that no product wraps.
uint64_t page_address(uint64_t page);
// Pages that hold this many bytes, the last one possibly partial.
uint64_t pages_holding(uint64_t bytes);
// 1 when pages [first, first + count) lie inside the flash and below 16 MiB;
// otherwise prints the limit that the range passes and gives 0, so that no
// address wraps on the chip. An empty range is always in reach.
uint8_t in_address_reach(uint32_t first, uint64_t count);
// Pages that the operations may address: the whole flash, except on flashes
// larger than 16 MiB.
uint32_t reachable_pages();
