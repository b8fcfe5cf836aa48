#include "sim/block_protection.h"

#include <algorithm>

namespace sim {
namespace {

constexpr uint32_t kSubsectorSize = 4 * 1024;

// W25Q with SEC set: levels 1 to 5 protect 4, 8, 16, 32 and 32 KiB, from
// level 6 on the whole array.
constexpr unsigned kSecLargestShift = 3;
constexpr unsigned kSecWholeLevel = 6;

// The number that the bits of mask form in value, the lowest first.
unsigned gather(uint8_t value, uint8_t mask) {
    unsigned level = 0;
    unsigned weight = 1;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (!(mask & (1u << bit))) continue;
        if (value & (1u << bit)) level += weight;
        weight <<= 1;
    }
    return level;
}

}  // namespace

ProtectedRange protected_range(const ChipModel& model, const ProtectionRegisters& r) {
    const uint32_t size = model.size_bytes;
    if (model.features & kBlockRegister) return r.block_register_locked ? ProtectedRange{0, size} : ProtectedRange{};
    const BlockProtect& p = model.protect;
    const unsigned level = gather(r.status, p.bp_bits);
    uint64_t bytes = 0;
    if (level > 0 && (r.status & p.sec_bit))
        bytes = level >= kSecWholeLevel ? size : kSubsectorSize << std::min(level - 1, kSecLargestShift);
    else if (level > 0)
        bytes = std::min<uint64_t>(size, uint64_t{p.first_bytes} << (level - 1));
    const auto protected_bytes = static_cast<uint32_t>(bytes);
    const bool bottom = (r.status & p.tb_status_bit) || (r.function & p.tb_function_bit);
    ProtectedRange range = bottom ? ProtectedRange{0, protected_bytes} : ProtectedRange{size - protected_bytes, size};
    // CMP protects what the other bits leave free.
    if (r.status_2 & p.cmp_bit)
        range = bottom ? ProtectedRange{protected_bytes, size} : ProtectedRange{0, size - protected_bytes};
    return range.begin == range.end ? ProtectedRange{} : range;
}

}  // namespace sim
