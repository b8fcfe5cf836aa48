// The schedule of a run, chosen by ZARVIK_SCHEDULE in the environment:
// unset, empty or "default" for the prescribed one, "fast" for the same
// commands with fewer round trips and shorter waits. Output, statuses and
// the flash's contents are the same in both.
#pragma once

#include "platform/schedule.h"

// Sets fast_schedule from the environment. An unknown value gets a line on
// standard error and the default schedule.
void choose_schedule();
