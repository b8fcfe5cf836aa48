// The flash parts that the simulated headstage can carry: one row for every
// chip that the programmer identifies.
#pragma once

#include <string>
#include <vector>

#include "sim/chip_model.h"

namespace sim {

const std::vector<ChipModel>& chip_catalogue();

// The catalogue row of that name, compared without regard to case; nullptr
// for a name the catalogue does not hold.
const ChipModel* find_chip(const std::string& name);

// The busy time of a chip by its settings name ("page_program_us", ...);
// nullptr for a name that is none.
uint64_t FlashTiming::*timing_field(const std::string& name);

}  // namespace sim
