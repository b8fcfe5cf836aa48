/*
 * Picks one of two fixed page layouts; exactly 2 MiB still counts as small.
 */
#include "zarvik/layout.h"

#include "zarvik/state.h"

namespace {
constexpr uint64_t kSmallFlash = 0x200000;  // 2 MiB
}  // namespace

FlashLayout flash_layout() {
    if (uint64_t(Pages) * PageSize <= kSmallFlash) return {2048, 2031, 2032};
    return {16384, 24975, 24976};
}
