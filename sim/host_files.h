// The two file operations of the simulator directory that Linux and
// Windows (the simulated FTD2XX.dll under Wine) do differently.
#pragma once

#include <string>

namespace sim {

// Opens the file (created if need be) so that no other process can hold it
// at the same time, until this process ends. False when another holds it;
// throws std::runtime_error on any other failure.
bool hold_exclusively(const std::string& path);

// Puts from in the place of to, also where to exists, in one step.
// False with errno on failure.
bool replace_file(const std::string& from, const std::string& to);

}  // namespace sim
