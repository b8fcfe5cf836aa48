// The system's monotonic clock in microseconds, for the backend's own
// timing; the programs read it through now_us (platform/clock.h), which a
// trace records.
#pragma once

#include <cstdint>

uint64_t monotonic_us();
