/*
 * Sets fast_schedule from the schedule in force and warns when the environment names an unknown
 * one.
 */
#include "zarvik/schedule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zarvik/state.h"

void choose_schedule() {
    const char* value = std::getenv(kScheduleVariable);
    fast_schedule = std::strcmp(schedule_in_force(), "fast") == 0;
    // An unset variable gives null, so the pointer is tested before any read.
    if (value && *value && !fast_schedule && std::strcmp(value, "default") != 0)
        std::fprintf(stderr, "zarvik: %s=%s is not a schedule (fast or default); using the default\n",
                     kScheduleVariable, value);
}
