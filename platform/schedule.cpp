/*
 * Reads the environment afresh at each call; only the exact "fast" counts, so "FAST" gives
 * "default".
 */
#include "platform/schedule.h"

#include <cstdlib>
#include <cstring>

const char* schedule_in_force() {
    const char* value = std::getenv(kScheduleVariable);
    return value && std::strcmp(value, "fast") == 0 ? "fast" : "default";
}
