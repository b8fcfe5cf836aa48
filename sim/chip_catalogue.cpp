#include "sim/chip_catalogue.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace sim {
namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * KiB;

// Typical datasheet busy times of each family. Register writes are taken as
// instant: the programmer sends its next command right after one without
// waiting, and a configuration that wants them slow gives its own timing.
//                               page  64 KiB   4 KiB   AAI  register
// clang-format off
constexpr FlashTiming kN25Q{      500, 700000, 250000,    0, 0};
constexpr FlashTiming kIssi{      200, 150000,  70000,    0, 0};
constexpr FlashTiming kSst{         0,  25000,  25000,   10, 0};  // no page program
constexpr FlashTiming kW25Q{      700, 150000,  45000,    0, 0};
constexpr FlashTiming kW25X{      400, 150000,  30000,    0, 0};
// clang-format on

}  // namespace

const std::vector<ChipModel>& chip_catalogue() {
    static const std::vector<ChipModel> rows{
        // clang-format off
        {"N25Q032",     {0x20, 0xBA, 0x16},   4 * MiB, Family::N25Q, kN25Q},
        {"N25Q032A11",  {0x20, 0xBB, 0x16},   4 * MiB, Family::N25Q, kN25Q},
        {"N25Q064",     {0x20, 0xBA, 0x17},   8 * MiB, Family::N25Q, kN25Q},
        {"N25Q064A11",  {0x20, 0xBB, 0x17},   8 * MiB, Family::N25Q, kN25Q},
        {"N25Q128",     {0x20, 0xBA, 0x18},  16 * MiB, Family::N25Q, kN25Q},
        {"N25Q128A11",  {0x20, 0xBB, 0x18},  16 * MiB, Family::N25Q, kN25Q},
        {"N25Q256",     {0x20, 0xBA, 0x19},  32 * MiB, Family::N25Q, kN25Q},
        {"N25Q256A11",  {0x20, 0xBB, 0x19},  32 * MiB, Family::N25Q, kN25Q},
        {"IS25LP064",   {0x9D, 0x60, 0x17},   8 * MiB, Family::ISSI, kIssi},
        {"IS25LP128",   {0x9D, 0x60, 0x18},  16 * MiB, Family::ISSI, kIssi},
        {"IS25WP064",   {0x9D, 0x70, 0x17},   8 * MiB, Family::ISSI, kIssi},
        {"IS25WP128",   {0x9D, 0x70, 0x18},  16 * MiB, Family::ISSI, kIssi},
        {"SST25VF040B", {0xBF, 0x25, 0x8D}, 512 * KiB, Family::SST,  kSst},
        {"SST25VF080B", {0xBF, 0x25, 0x8E},   1 * MiB, Family::SST,  kSst},
        {"SST25VF016B", {0xBF, 0x25, 0x41},   2 * MiB, Family::SST,  kSst},
        {"SST25VF032B", {0xBF, 0x25, 0x4A},   4 * MiB, Family::SST,  kSst},
        {"SST25VF064C", {0xBF, 0x25, 0x4B},   8 * MiB, Family::SST,  kSst},
        {"W25X40",      {0xEF, 0x30, 0x13}, 512 * KiB, Family::W25X, kW25X},
        {"W25Q80",      {0xEF, 0x40, 0x14},   1 * MiB, Family::W25Q, kW25Q},
        {"W25Q16",      {0xEF, 0x40, 0x15},   2 * MiB, Family::W25Q, kW25Q},
        {"W25Q64",      {0xEF, 0x40, 0x17},   8 * MiB, Family::W25Q, kW25Q},
        {"W25Q128",     {0xEF, 0x40, 0x18},  16 * MiB, Family::W25Q, kW25Q},
        // clang-format on
    };
    return rows;
}

uint64_t FlashTiming::*timing_field(const std::string& name) {
    static const std::map<std::string, uint64_t FlashTiming::*> fields = {
        {"page_program_us", &FlashTiming::page_program_us},       {"sector_erase_us", &FlashTiming::sector_erase_us},
        {"subsector_erase_us", &FlashTiming::subsector_erase_us}, {"aai_us", &FlashTiming::aai_us},
        {"status_write_us", &FlashTiming::status_write_us},
    };
    const auto field = fields.find(name);
    return field == fields.end() ? nullptr : field->second;
}

const ChipModel* find_chip(const std::string& name) {
    const auto same_letter = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
    const auto& rows = chip_catalogue();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ChipModel& chip) {
        return std::equal(chip.name.begin(), chip.name.end(), name.begin(), name.end(), same_letter);
    });
    return row == rows.end() ? nullptr : &*row;
}

}  // namespace sim
