// QUENDROLVAST_VERBOSE=1: the programs say on standard error what they
// found (the station, the flash) and how long each part of the run took.
// Standard output is the same either way.
#pragma once

constexpr const char* kVerboseVariable = "QUENDROLVAST_VERBOSE";

// Read once. Unset, empty or 0 is off; another value than 1 is named on
// standard error, once, and leaves it off.
bool verbose_notes();
