// Reader of FPGA bitstream (.bit) files. Everything before the 'e' field is
// stepped over; the configuration data of that field is loaded into `buffer`
// with its size in `length`, ready to be programmed into the headstage flash.
#pragma once

#include <cstdint>
#include <cstdio>

// The room of a read without a flash to fit.
constexpr int64_t kAnyRoom = INT64_MAX;

// 1 when `buffer` and `length` hold the file's configuration data, 0 otherwise
// (with a message on standard error in most cases). After 0, `buffer` is empty.
// Data longer than room bytes (the flash's room from the start page, below 0
// when the start page lies beyond the end) is neither allocated nor read:
// "Bit file does not fit into Flash memory." on standard output, or the end
// of file message for a file that does not hold it.
uint8_t readFile(const char* path, int64_t room = kAnyRoom);

// Steps over the 16-bit length and the contents of one 'a' to 'd' field.
void skipField(FILE* stream);

// Reads the 'e' field's 32-bit length and its data into `length` and `buffer`.
uint8_t processData(FILE* stream, int64_t room = kAnyRoom);

// Empties `buffer` and gives its memory back.
void release_buffer();
