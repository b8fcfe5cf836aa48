// Sample .bit files of our own making: the 13-byte preamble, the header
// fields 'a' to 'd' and an 'e' field of pseudo-random configuration data.
// Shared by mkbit and by the tests, which build the same files in process.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bitgen {

// A 9-byte filler field and a 00 01 length, as FPGA tools start the file.
extern const std::array<uint8_t, 13> kPreamble;

// key, 16-bit big-endian length of contents, contents
void append_field(std::vector<uint8_t>& file, char key, const std::string& contents);

// 'e', 32-bit big-endian size (which may differ from the data given), data
void append_data(std::vector<uint8_t>& file, uint32_t size, const std::string& data);

// size bytes of configuration-like data, the same for the same seed
std::string config_data(uint32_t size, uint32_t seed);

// A complete file: preamble, design name, part, date, time, then the data.
std::vector<uint8_t> sample_file(const std::string& data);

}  // namespace bitgen
