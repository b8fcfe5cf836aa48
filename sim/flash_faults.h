// Ways a worn or broken flash part misbehaves, each at one occurrence
// (1-based, counted over the run; 0: never). The part answers as usual
// otherwise: a dropped program or erase still takes its busy time.
#pragma once

#include <cstdint>

namespace sim {

struct FlashFaults {
    uint32_t latch_ignored = 0;    // this write enable leaves the latch clear
    uint32_t program_ignored = 0;  // this page program or AAI transaction changes no bit
    uint32_t erase_ignored = 0;    // this sector or subsector erase changes nothing
    uint32_t stuck_busy = 0;       // this program, erase or register write never ends
};

}  // namespace sim
