// What zarvik does once the headstage has answered: Reset Enable, flash
// identification and ready test, then the command line's actions in their
// fixed order. Returns the exit status of the run.
#pragma once

#include "zarvik/options.h"

int run_flow(const Options& options);
