/*
 * Picks the busy time of one program or erase from a part's FlashTiming: a time set for that
 * occurrence wins, then a seeded draw, then the typical figure. One table ties each timing name to
 * its kind and fields, so lookup, drawing and fixing agree on them.
 */
#include "sim/busy_times.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {

struct Figures {
    const char* name;
    BusyKind kind;
    uint64_t FlashTiming::*typical;
    uint64_t FlashTiming::*maximum;
};

constexpr Figures kFigures[] = {
    {"page_program_us", BusyKind::PageProgram, &FlashTiming::page_program_us, &FlashTiming::page_program_max_us},
    {"sector_erase_us", BusyKind::SectorErase, &FlashTiming::sector_erase_us, &FlashTiming::sector_erase_max_us},
    {"subsector_erase_us", BusyKind::SubsectorErase, &FlashTiming::subsector_erase_us,
     &FlashTiming::subsector_erase_max_us},
};

// Dereferences the search result unchecked, so every BusyKind must have a row in kFigures.
const Figures& figures(BusyKind kind) {
    return *std::find_if(std::begin(kFigures), std::end(kFigures), [kind](const Figures& f) { return f.kind == kind; });
}

// A well-mixed 64-bit value of its input (SplitMix64's finaliser), so that
// neighbouring occurrences draw unrelated times.
uint64_t mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

uint64_t BusyTimes::of(const FlashTiming& timing, BusyKind kind, uint64_t occurrence) const {
    const auto set = once.find({kind, occurrence});
    if (set != once.end()) return set->second;
    const Figures& f = figures(kind);
    const uint64_t typical = timing.*f.typical, maximum = timing.*f.maximum;
    // A maximum of 0, as fix_busy_time() leaves it, is never above the typical figure, so it turns
    // the draw off.
    if (!seed || typical == kNever || maximum <= typical) return typical;
    // The kind goes into the top byte, so equal occurrence numbers of two kinds draw apart. With
    // figures of 500 and 5000 the remainder runs from 0 to 4500, giving 500 to 5000.
    const uint64_t draw = mix(mix(*seed) ^ (uint64_t(kind) << 56) ^ occurrence);
    // Uniform over [typical, maximum], in whole microseconds.
    return typical + draw % (maximum - typical + 1);
}

std::optional<BusyKind> busy_kind(const std::string& timing_name) {
    const auto f =
        std::find_if(std::begin(kFigures), std::end(kFigures), [&](const Figures& x) { return timing_name == x.name; });
    if (f == std::end(kFigures)) return std::nullopt;
    return f->kind;
}

void fix_busy_time(FlashTiming& timing, BusyKind kind, uint64_t us) {
    const Figures& f = figures(kind);
    timing.*f.typical = us;
    timing.*f.maximum = 0;
}

}  // namespace sim
