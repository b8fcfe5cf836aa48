// The schedule of a zarvik run, named by ZARVIK_SCHEDULE in the environment:
// "fast" for the same commands with fewer round trips and shorter waits,
// anything else the prescribed one. A trace's header names it too.
#pragma once

constexpr const char* kScheduleVariable = "ZARVIK_SCHEDULE";

// "fast" or "default".
const char* schedule_in_force();
