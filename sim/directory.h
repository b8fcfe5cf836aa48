// A simulator directory, named by the environment variable QUENDROLVAST_SIM:
//   device.conf     settings (optional; missing means the default device)
//   flash.bin       the headstage flash image, created on first use, kept across runs
//   flash.regs      the flash's non-volatile status and function registers
//   transcript.txt  what the last run did, written as it happens (unless switched off)
//   stats.txt       the last run's counts: SPI frames, USB bytes each way, virtual time,
//                   the flash image's share of memory
//   lock            held by the run that has the device, as a claimed USB
//                   interface is held; a second run at the same time cannot
//                   open the device
// Files are written under a temporary name and renamed into place.
#pragma once

#include <memory>
#include <string>

#include "sim/device.h"

namespace sim {

constexpr const char* kDirectoryVariable = "QUENDROLVAST_SIM";

// Takes the directory's lock for the rest of the process; false when
// another run holds it. Throws when the directory does not exist.
bool claim_directory(const std::string& directory);
// Throws std::runtime_error naming the directory, the file or the settings line.
std::unique_ptr<Device> load_device(const std::string& directory);
void save_device(const std::string& directory, Device& device);

// The parts of a directory on their own, for models that hold the flash
// behind another kind of channel.
Settings load_settings(const std::string& directory);
FlashState load_flash_state(const std::string& directory);
// flash.bin and flash.regs from the part as it is now.
void save_flash(const std::string& directory, const FlashChip& flash);

}  // namespace sim
