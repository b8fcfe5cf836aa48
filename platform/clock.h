// A monotonic clock in microseconds, for waits that must keep to a schedule
// whatever the calls between them cost. Real builds read the system's
// monotonic clock; the simulated device answers with its virtual time.
#pragma once

#include <cstdint>

uint64_t now_us();
