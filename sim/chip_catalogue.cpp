#include "sim/chip_catalogue.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace sim {
namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * KiB;

// Busy times: the datasheets' typical figures, then the maxima of page
// program, 64 KiB and 4 KiB erase, from the family's reference part.
// clang-format off
// N25Q128: tPP 0.5 (5) ms, tSE 0.7 (3) s, tSSE 0.25 (0.8) s, tW 1.3 (8) ms
constexpr FlashTiming kN25Q{.page_program_us = 500, .sector_erase_us = 700000, .subsector_erase_us = 250000,
                            .status_write_us = 1300,
                            .page_program_max_us = 5000, .sector_erase_max_us = 3000000, .subsector_erase_max_us = 800000};
// IS25LP128: tPP 0.2 (0.8) ms, tBE 0.15 (1) s, tSE 70 (300) ms, tW 2 (15) ms
constexpr FlashTiming kIssi{.page_program_us = 200, .sector_erase_us = 150000, .subsector_erase_us = 70000,
                            .status_write_us = 2000,
                            .page_program_max_us = 800, .sector_erase_max_us = 1000000, .subsector_erase_max_us = 300000};
// W25Q128FV: tPP 0.7 (3) ms, tBE2 150 (2000) ms, tSE 45 (400) ms, tW 10 (15) ms. The W25Q128JV gives
// 0.4 ms typical for a page program, the same 3 ms maximum.
constexpr FlashTiming kW25Q{.page_program_us = 700, .sector_erase_us = 150000, .subsector_erase_us = 45000,
                            .status_write_us = 10000,
                            .page_program_max_us = 3000, .sector_erase_max_us = 2000000, .subsector_erase_max_us = 400000};
// W25X40CL: tPP 0.4 (0.8) ms, tBE 150 (1000) ms, tSE 30 (300) ms, tW 10 (15) ms
constexpr FlashTiming kW25X{.page_program_us = 400, .sector_erase_us = 150000, .subsector_erase_us = 30000,
                            .status_write_us = 10000,
                            .page_program_max_us = 800, .sector_erase_max_us = 1000000, .subsector_erase_max_us = 300000};
// SST give maxima only, used as the typical figures; they list no time for a status write, taken as none.
// SST25VF016B: no page program, tBE 25 ms, tSE 25 ms, tBP 10 us
constexpr FlashTiming kSst25{.sector_erase_us = 25000, .subsector_erase_us = 25000, .aai_us = 10};
// SST25VF064C: tPP 1.5 ms, tBE 25 ms, tSE 25 ms
constexpr FlashTiming kSst25Page{.page_program_us = 1500, .sector_erase_us = 25000, .subsector_erase_us = 25000};
// SST26VF016B: tPP 1.5 ms, tBE 25 ms, tSE 25 ms
constexpr FlashTiming kSst26{.page_program_us = 1500, .sector_erase_us = 25000, .subsector_erase_us = 25000};

// Block protection. Level 1 protects first_bytes (the row's figure); the
// family's datasheet table doubles it per level up to the whole array.
constexpr BlockProtect n25q(uint32_t first) {  // BP3 is bit 6
    return {.bp_bits = 0x5C, .tb_status_bit = 0x20, .first_bytes = first};
}
constexpr BlockProtect issi(uint32_t first) {  // TBS: function bit 1
    return {.bp_bits = 0x3C, .tb_function_bit = 0x02, .first_bytes = first};
}
constexpr BlockProtect sst25(uint32_t first) {  // always from the top
    return {.bp_bits = 0x3C, .first_bytes = first};
}
constexpr BlockProtect winbond_q(uint32_t first) {
    return {.bp_bits = 0x1C, .tb_status_bit = 0x20, .sec_bit = 0x40, .cmp_bit = 0x40, .first_bytes = first};
}
constexpr BlockProtect winbond_x(uint32_t first) {
    return {.bp_bits = 0x1C, .tb_status_bit = 0x20, .first_bytes = first};
}
constexpr BlockProtect kNoStatusProtection{};  // SST26: the status holds no BP bits

constexpr unsigned kPaged = kPageProgramming;
constexpr unsigned kIssiCommands = kPageProgramming | kFunctionRegister;
constexpr unsigned kSst25Commands = kAaiProgramming | kStatusWriteEnable;
constexpr unsigned kSst25PageCommands = kPageProgramming | kStatusWriteEnable;
constexpr unsigned kSst26Commands = kPageProgramming | kBlockRegister;
// clang-format on

}  // namespace

const std::vector<ChipModel>& chip_catalogue() {
    // The comment gives the datasheet's level-1 range, then what the
    // programmer's lock values protect by the datasheet's table. status:
    // the stored status bits at power-up.
    static const std::vector<ChipModel> rows{
        // clang-format off
        // name         JEDEC ID            size       family        commands            protection           status timing
        {"N25Q032",     {0x20, 0xBA, 0x16},   4 * MiB, Family::N25Q, kPaged,             n25q(64 * KiB),       0x00, kN25Q},       // 1 of 64 sectors; 0x3C: 64, the whole chip
        {"N25Q032A11",  {0x20, 0xBB, 0x16},   4 * MiB, Family::N25Q, kPaged,             n25q(64 * KiB),       0x00, kN25Q},       // 1 of 64 sectors; 0x3C: 64, the whole chip
        {"N25Q064",     {0x20, 0xBA, 0x17},   8 * MiB, Family::N25Q, kPaged,             n25q(64 * KiB),       0x00, kN25Q},       // 1 of 128 sectors; 0x3C: 64, 0-4 MiB
        {"N25Q064A11",  {0x20, 0xBB, 0x17},   8 * MiB, Family::N25Q, kPaged,             n25q(64 * KiB),       0x00, kN25Q},       // 1 of 128 sectors; 0x3C: 64, 0-4 MiB
        {"N25Q128",     {0x20, 0xBA, 0x18},  16 * MiB, Family::N25Q, kPaged,             n25q(64 * KiB),       0x00, kN25Q},       // 1 of 256 sectors; 0x3C: 64, 0-4 MiB
        {"N25Q128A11",  {0x20, 0xBB, 0x18},  16 * MiB, Family::N25Q, kPaged,             n25q(64 * KiB),       0x00, kN25Q},       // 1 of 256 sectors; 0x3C: 64, 0-4 MiB
        {"N25Q256",     {0x20, 0xBA, 0x19},  32 * MiB, Family::N25Q, kPaged,             n25q(64 * KiB),       0x00, kN25Q},       // 1 of 512 sectors; 0x3C: 64, 0-4 MiB
        {"N25Q256A11",  {0x20, 0xBB, 0x19},  32 * MiB, Family::N25Q, kPaged,             n25q(64 * KiB),       0x00, kN25Q},       // 1 of 512 sectors; 0x3C: 64, 0-4 MiB
        {"IS25LP064",   {0x9D, 0x60, 0x17},   8 * MiB, Family::ISSI, kIssiCommands,      issi(64 * KiB),       0x00, kIssi},       // 1 of 128 blocks; 0x1C with TBS: 64, 0-4 MiB
        {"IS25LP128",   {0x9D, 0x60, 0x18},  16 * MiB, Family::ISSI, kIssiCommands,      issi(64 * KiB),       0x00, kIssi},       // 1 of 256 blocks; 0x1C with TBS: 64, 0-4 MiB
        {"IS25WP064",   {0x9D, 0x70, 0x17},   8 * MiB, Family::ISSI, kIssiCommands,      issi(64 * KiB),       0x00, kIssi},       // 1 of 128 blocks; 0x1C with TBS: 64, 0-4 MiB
        {"IS25WP128",   {0x9D, 0x70, 0x18},  16 * MiB, Family::ISSI, kIssiCommands,      issi(64 * KiB),       0x00, kIssi},       // 1 of 256 blocks; 0x1C with TBS: 64, 0-4 MiB
        {"SST25VF040B", {0xBF, 0x25, 0x8D}, 512 * KiB, Family::SST,  kSst25Commands,     sst25(64 * KiB),      0x1C, kSst25},      // upper 1/8; all protected at power-up
        {"SST25VF080B", {0xBF, 0x25, 0x8E},   1 * MiB, Family::SST,  kSst25Commands,     sst25(64 * KiB),      0x1C, kSst25},      // upper 1/16; all protected at power-up
        {"SST25VF016B", {0xBF, 0x25, 0x41},   2 * MiB, Family::SST,  kSst25Commands,     sst25(64 * KiB),      0x1C, kSst25},      // upper 1/32; all protected at power-up
        {"SST25VF032B", {0xBF, 0x25, 0x4A},   4 * MiB, Family::SST,  kSst25Commands,     sst25(64 * KiB),      0x1C, kSst25},      // upper 1/64; all protected at power-up
        {"SST25VF064C", {0xBF, 0x25, 0x4B},   8 * MiB, Family::SST,  kSst25PageCommands, sst25(64 * KiB),      0x3C, kSst25Page},  // upper 1/128; all protected at power-up; no AAI
        {"SST26VF016B", {0xBF, 0x26, 0x41},   2 * MiB, Family::SST,  kSst26Commands,     kNoStatusProtection,  0x00, kSst26},      // every block locked in its register at power-up; no AAI
        {"W25X40",      {0xEF, 0x30, 0x13}, 512 * KiB, Family::W25X, kPaged,             winbond_x(64 * KiB),  0x00, kW25X},       // upper 1/8; not locked by the programmer
        {"W25Q80",      {0xEF, 0x40, 0x14},   1 * MiB, Family::W25Q, kPaged,             winbond_q(64 * KiB),  0x00, kW25Q},       // upper 1/16; 0x34: lower 1/1, the whole chip
        {"W25Q16",      {0xEF, 0x40, 0x15},   2 * MiB, Family::W25Q, kPaged,             winbond_q(64 * KiB),  0x00, kW25Q},       // upper 1/32; 0x34: lower 1/2, 0-1 MiB
        {"W25Q64",      {0xEF, 0x40, 0x17},   8 * MiB, Family::W25Q, kPaged,             winbond_q(128 * KiB), 0x00, kW25Q},       // upper 1/64; 0x34: lower 1/4, 0-2 MiB
        {"W25Q128",     {0xEF, 0x40, 0x18},  16 * MiB, Family::W25Q, kPaged,             winbond_q(256 * KiB), 0x00, kW25Q},       // upper 1/64; 0x34: lower 1/4, 0-4 MiB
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
