/*
 * Hands out the monotonic reading directly, without a trace record.
 */
#include "platform/clock.h"
#include "platform/hardware/monotonic.h"

uint64_t display_clock_us() { return monotonic_us(); }
