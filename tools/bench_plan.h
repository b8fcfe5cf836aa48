// What programming and verifying an image must cost, counted from the
// programmer's prescribed algorithm rather than from a run: the SPI
// transactions it sends, and the least virtual time in which the simulated
// link, MCU and flash can carry them out (its pauses, one lone round trip
// per transaction, the busy times that no round trip hides). And the
// physical floor: what the flash itself needs, whatever the schedule.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/busy_times.h"
#include "sim/chip_model.h"
#include "sim/link_timing.h"

namespace bench {

struct Link {
    sim::LinkTiming timing;
    uint32_t turnaround_us;
    uint32_t latency_ms;
    uint32_t headstage_answer_ms;  // the '%' after the programming command
};

struct Plan {
    uint64_t transactions = 0;
    uint64_t floor_us = 0;
    // The floor by what the time goes to, in the order of the run.
    std::vector<std::pair<std::string, uint64_t>> parts_us;
};

// zarvik -p of image_bytes at start_page (asking first when it is 0) on a
// freshly erased, unprotected chip: handshake, identification, erase,
// program, verify and the lock of the lower part where the family has one.
// The busy times are the chip's, drawn as the simulator draws them.
Plan program_and_verify(const sim::ChipModel& chip, uint32_t image_bytes, uint32_t start_page, const Link& link,
                        const sim::BusyTimes& busy);

// The chip's critical path for the same image on a page-program part: per
// erased sector the write enable, the erase command, its busy time and one
// status read; per page the write enable, one status read, the page
// program and its busy time; per verified page its read. The MCU's
// turnaround counts, except where it can overlap a busy time (the command
// that follows one); USB transfers and further status reads, which can,
// count not at all.
Plan physical_floor(const sim::ChipModel& chip, uint32_t image_bytes, uint32_t start_page, const Link& link,
                    const sim::BusyTimes& busy);

}  // namespace bench
