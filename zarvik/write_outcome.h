// How a program run ended, whichever way the family programs.
#pragma once

#include <cstdint>

struct WriteOutcome {
    bool ok;
    uint64_t failed_page;  // the absolute page named when it failed
};
