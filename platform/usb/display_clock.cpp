/*
 * Forwards to monotonic_us, so both give times on one scale.
 */
#include "platform/clock.h"
#include "platform/usb/monotonic.h"

uint64_t display_clock_us() { return monotonic_us(); }
