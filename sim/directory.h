// A simulator directory, named by the environment variable QUENDROLVAST_SIM:
//   device.conf     settings (optional; missing means the default device)
//   flash.bin       the headstage flash image, created on first use, kept across runs
//   flash.regs      the flash's non-volatile status and function registers
//                   (both written through as the part changes: sim/flash_files.h)
//   transcript.txt  what the last run did, written as it happens (unless switched off)
//   stats.txt       the last run's counts: SPI frames, USB bytes each way, virtual time,
//                   the flash image's share of memory
//   lock            held by the run that has the device, as a claimed USB
//                   interface is held; a second run at the same time cannot
//                   open the device, and opens nothing here for writing
// The directory must be the user's own and writable by no one else. Files
// that a run replaces are written under a temporary name of their own and
// renamed into place.
#pragma once

#include <memory>
#include <string>

#include "sim/device.h"

namespace sim {

constexpr const char* kDirectoryVariable = "QUENDROLVAST_SIM";

// Takes the directory's lock for the rest of the process; false when
// another run holds it. Throws when the directory does not exist or is not
// private to the user.
bool claim_directory(const std::string& directory);
// The device of a run that holds the lock, with the directory's settings
// (load_settings), its flash in the directory's files. Throws
// std::runtime_error naming the directory or the file.
std::unique_ptr<Device> load_device(const std::string& directory, Settings settings);
// The device of a run that found the lock held: its settings, and nothing
// opened for writing; every open fails.
std::unique_ptr<Device> load_held_device(Settings settings);
// The run's counts and its transcript into place (the flash is there already).
void save_device(const std::string& directory, Device& device);

// The settings of device.conf, read once; the default device when there is
// none. Throws std::runtime_error naming the file, and the line of a bad
// setting, when it cannot be read or is no regular file.
Settings load_settings(const std::string& directory);

}  // namespace sim
