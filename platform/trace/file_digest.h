// The SHA-256 of a file's contents, by which a trace names an input file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trace {

// Empty when the file cannot be read.
std::vector<uint8_t> file_sha256(const std::string& path);

}  // namespace trace
