/*
 * Reads the monotonic clock in microseconds, unaffected by wall-clock changes.
 */
#include "platform/clock.h"

#include <ctime>

uint64_t now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}
