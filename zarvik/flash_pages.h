// Pages of the headstage flash as the read, erase and program operations
// walk them: byte addresses, the 16 MiB that three address bytes reach, and
// the progress dots.
#pragma once

#include <cstdint>

// What Spi_SetCommandRW lays out in front of any data: opcode and three address bytes.
constexpr uint32_t kCommandBytes = 4;

// Page index times PageSize, in 64 bits so that no product wraps.
uint64_t page_address(uint64_t page);
// Pages that hold this many bytes, the last one possibly partial.
uint64_t pages_holding(uint64_t bytes);
// 1 when pages [first, first + count) lie below 16 MiB; otherwise prints
// why the operation is refused and gives 0. An empty range is always in reach.
uint8_t in_address_reach(uint32_t first, uint64_t count);
// Pages that three address bytes reach: the whole flash, except on flashes
// larger than 16 MiB.
uint32_t Reachable_Pages();

// A '.' on standard output, at once.
void progress_dot();
// The dot that marks every 256th page, in verbose mode.
void page_dot(uint64_t page, uint8_t verbose);
