// How long each program and erase keeps a part busy: the part's figure, or,
// when the times are drawn, a figure between the datasheet's typical and
// maximum for each occurrence (the same for the same seed), and single
// occurrences set to a time of their own, as one worn page would take.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "sim/chip_model.h"

namespace sim {

enum class BusyKind { PageProgram, SectorErase, SubsectorErase };

struct BusyTimes {
    std::optional<uint64_t> seed;  // drawn between typical and maximum
    // The occurrence-th (from 1) operation of a kind takes this long.
    std::map<std::pair<BusyKind, uint64_t>, uint64_t> once;

    // The busy time of the occurrence-th operation of this kind that the part took.
    uint64_t of(const FlashTiming& timing, BusyKind kind, uint64_t occurrence) const;
};

// The kind that a timing name ("page_program_us", ...) stands for, if it is one of them.
std::optional<BusyKind> busy_kind(const std::string& timing_name);
// Sets the part's time for a kind; none is drawn for it any more.
void fix_busy_time(FlashTiming& timing, BusyKind kind, uint64_t us);

}  // namespace sim
