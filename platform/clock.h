// A monotonic clock in microseconds, for waits that must keep to a schedule
// whatever the calls between them cost. Real builds read the system's
// monotonic clock; the simulated device answers with its virtual time.
#pragma once

#include <cstdint>

uint64_t now_us();
// The same clock for what is only shown to the operator (zarvik's progress
// line): never traced nor replayed, so showing progress or not leaves a
// trace unchanged.
uint64_t display_clock_us();
