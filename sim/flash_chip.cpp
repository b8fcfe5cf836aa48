#include "sim/flash_chip.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "sim/headstage_layout.h"

namespace sim {
namespace {

// The part's command set and status bits, restated apart from zarvik's on purpose: the simulated part checks them.
enum Opcode : uint8_t {
    OP_WRITE_STATUS = 0x01,     // write status register
    OP_PAGE_PROGRAM = 0x02,     // page program
    OP_READ = 0x03,             // read data
    OP_WRITE_DISABLE = 0x04,    // write disable; ends SST auto-address-increment
    OP_READ_STATUS = 0x05,      // read status register
    OP_WRITE_ENABLE = 0x06,     // write enable
    OP_SUBSECTOR_ERASE = 0x20,  // erase 4 KiB
    OP_WRITE_FUNCTION = 0x42,   // ISSI: write function register
    OP_READ_FUNCTION = 0x48,    // ISSI: read function register
    OP_SST_EWSR = 0x50,         // SST: enable write status register
    OP_RESET_ENABLE = 0x66,     // reset enable
    OP_SST_DBSY = 0x80,         // SST: no busy signal on SO during AAI
    OP_SST_ULBPR = 0x98,        // SST26: clear the whole block-protection register
    OP_JEDEC_ID = 0x9F,         // read JEDEC ID
    OP_SST_AAI = 0xAD,          // SST: auto-address-increment programming
    OP_SECTOR_ERASE = 0xD8,     // erase 64 KiB
};

constexpr uint8_t kUndriven = 0xFF;  // MISO while the part drives nothing
constexpr uint8_t kWip = 0x01;
constexpr uint8_t kWel = 0x02;
constexpr uint8_t kStoredStatusBits = 0xFC;

constexpr uint32_t kSectorSize = 64 * 1024;
constexpr uint32_t kSubsectorSize = 4 * 1024;
constexpr uint32_t kAddressReach = 1u << 24;  // what three address bytes reach
constexpr size_t kAddressEnd = 4;             // opcode and three address bytes

constexpr unsigned kAll = 0;  // a command every part has

// When a command is accepted besides the idle, normal mode.
constexpr unsigned kIdleOnly = 0;
constexpr unsigned kWhileBusy = 1;
constexpr unsigned kDuringAai = 2;

uint64_t later(uint64_t now_us, uint64_t duration_us) {
    return duration_us > kNever - now_us ? kNever : now_us + duration_us;
}

}  // namespace

struct FlashChip::Transaction {
    const std::vector<uint8_t>& mosi;
    std::vector<uint8_t>& miso;
    uint64_t now_us, end_us;  // chip select falls, and rises
    bool status_write_enabled;

    uint32_t address() const { return uint32_t{mosi[1]} << 16 | uint32_t{mosi[2]} << 8 | mosi[3]; }
    void answer(uint8_t value) const { std::fill(miso.begin() + 1, miso.end(), value); }
};

struct FlashChip::Command {
    uint8_t opcode;
    unsigned needs;     // a Feature the part must have, or kAll
    size_t min_length;  // a shorter transaction is dropped, as the part drops a cut command
    unsigned when;
    void (FlashChip::*run)(const Transaction&);
};

const FlashChip::Command* FlashChip::find_command(uint8_t opcode) {
    static const Command commands[] = {
        // clang-format off
        {OP_JEDEC_ID,          kAll,                  1,           kIdleOnly,               &FlashChip::read_jedec_id},
        {OP_READ_STATUS,           kAll,                  1,           kWhileBusy | kDuringAai, &FlashChip::read_status},
        {OP_READ_FUNCTION,         kFunctionRegister,     1,           kIdleOnly,               &FlashChip::read_function},
        {OP_WRITE_ENABLE,          kAll,                  1,           kIdleOnly,               &FlashChip::write_enable},
        {OP_WRITE_DISABLE,         kAll,                  1,           kDuringAai,              &FlashChip::write_disable},
        {OP_RESET_ENABLE,          kAll,                  1,           kIdleOnly,               &FlashChip::no_effect},
        {OP_WRITE_STATUS,          kAll,                  2,           kIdleOnly,               &FlashChip::write_status},
        {OP_WRITE_FUNCTION,        kFunctionRegister,     2,           kIdleOnly,               &FlashChip::write_function},
        {OP_SST_EWSR,    kStatusWriteEnable,    1,           kIdleOnly,               &FlashChip::enable_write_status},
        {OP_SST_DBSY,    kAaiProgramming,       1,           kIdleOnly,               &FlashChip::no_effect},
        {OP_SST_ULBPR,  kBlockRegister,        1,           kIdleOnly,               &FlashChip::unlock_block_register},
        {OP_READ,                 kAll,                  kAddressEnd, kIdleOnly,               &FlashChip::read},
        {OP_PAGE_PROGRAM,          kPageProgramming,      kAddressEnd, kIdleOnly,               &FlashChip::page_program},
        {OP_SECTOR_ERASE,          kAll,                  kAddressEnd, kIdleOnly,               &FlashChip::sector_erase},
        {OP_SUBSECTOR_ERASE,       kAll,                  kAddressEnd, kIdleOnly,               &FlashChip::subsector_erase},
        {OP_SST_AAI, kAaiProgramming,       1,           kDuringAai,              &FlashChip::auto_address_increment},
        // clang-format on
    };
    const auto found = std::find_if(std::begin(commands), std::end(commands),
                                    [opcode](const Command& c) { return c.opcode == opcode; });
    return found == std::end(commands) ? nullptr : found;
}

FlashChip::FlashChip(ChipModel model, FlashArray image)
    : model_(std::move(model)), image_(std::move(image)), block_register_locked_(model_.features & kBlockRegister) {
    if (model_.size_bytes == 0 || model_.size_bytes % kSectorSize != 0)
        throw std::invalid_argument(model_.name + ": size is not a whole number of 64 KiB sectors");
    if (image_.empty()) image_ = FlashArray(model_.size_bytes);
    if (image_.size() != model_.size_bytes)
        throw std::invalid_argument(model_.name + ": image of " + std::to_string(image_.size()) +
                                    " bytes for a part of " + std::to_string(model_.size_bytes));
    set_status_register(model_.power_up_status);
}

std::vector<uint8_t> FlashChip::transact(const std::vector<uint8_t>& mosi, uint64_t cs_low_us, uint64_t cs_high_us) {
    std::vector<uint8_t> miso(mosi.size(), kUndriven);
    if (mosi.empty()) return miso;
    const bool status_write_enabled = status_write_enabled_;
    status_write_enabled_ = false;
    const Command* command = find_command(mosi[0]);
    if (command && accepts(*command, mosi.size(), cs_low_us))
        (this->*command->run)(Transaction{mosi, miso, cs_low_us, cs_high_us, status_write_enabled});
    return miso;
}

bool FlashChip::accepts(const Command& command, size_t length, uint64_t now_us) const {
    return (command.needs == kAll || (model_.features & command.needs)) && length >= command.min_length &&
           ((command.when & kWhileBusy) || !busy(now_us)) && ((command.when & kDuringAai) || !aai_active_);
}

void FlashChip::set_status_register(uint8_t value) { status_ = value & kStoredStatusBits; }

FlashChip::Range FlashChip::protected_range() const {
    return sim::protected_range(model_, {status_, status_2_, function_, block_register_locked_});
}

void FlashChip::read_jedec_id(const Transaction& t) {
    const size_t count = std::min(t.miso.size() - 1, model_.jedec.size());
    std::copy_n(model_.jedec.begin(), count, t.miso.begin() + 1);
}

void FlashChip::read_status(const Transaction& t) { t.answer(status_byte(t.now_us)); }

void FlashChip::read_function(const Transaction& t) { t.answer(function_); }

void FlashChip::write_enable(const Transaction&) {
    if (!hits(latches_, faults_.latch_ignored)) write_enabled_ = true;
}

void FlashChip::write_disable(const Transaction&) {
    write_enabled_ = false;
    aai_active_ = false;
}

void FlashChip::no_effect(const Transaction&) {}

void FlashChip::write_status(const Transaction& t) {
    if (!write_enabled_ && !t.status_write_enabled) return;
    // SST26 takes the byte into its configuration register; its status
    // bits only report.
    if (!(model_.features & kBlockRegister)) set_status_register(t.mosi[1]);
    registers_changed();
    complete_write(t.end_us, model_.timing.status_write_us);
}

void FlashChip::write_function(const Transaction& t) {
    if (!write_enabled_) return;
    function_ |= t.mosi[1];  // one-time programmable: bits are only ever set
    registers_changed();
    complete_write(t.end_us, model_.timing.status_write_us);
}

void FlashChip::enable_write_status(const Transaction&) { status_write_enabled_ = true; }

void FlashChip::unlock_block_register(const Transaction&) {
    if (!write_enabled_) return;
    block_register_locked_ = false;
    write_enabled_ = false;
}

void FlashChip::read(const Transaction& t) {
    image_.read(t.address(), t.miso.data() + kAddressEnd, t.miso.size() - kAddressEnd,
                std::min(model_.size_bytes, kAddressReach));
}

void FlashChip::page_program(const Transaction& t) {
    const uint32_t address = wrap(t.address());
    const uint32_t page = address - address % kPageSize;
    if (!write_permitted(page, kPageSize)) return;
    // The page buffer keeps the last 256 bytes sent, the address wrapping
    // inside the page.
    const size_t end = t.mosi.size();
    const size_t first = end - std::min(end - kAddressEnd, size_t{kPageSize});
    if (!hits(programs_, faults_.program_ignored)) {
        const uint32_t offset = (address + uint32_t(first - kAddressEnd)) % kPageSize;
        const size_t to_page_end = std::min(end - first, size_t{kPageSize - offset});
        if (image_.program(page + offset, t.mosi.data() + first, to_page_end)) modified_ = true;
        if (image_.program(page, t.mosi.data() + first + to_page_end, end - first - to_page_end)) modified_ = true;
    }
    complete_write(t.end_us, next_busy_us(BusyKind::PageProgram));
}

void FlashChip::sector_erase(const Transaction& t) { erase(t, kSectorSize, BusyKind::SectorErase); }

void FlashChip::subsector_erase(const Transaction& t) { erase(t, kSubsectorSize, BusyKind::SubsectorErase); }

// The programmer's form of SST auto-address-increment programming: the
// first transaction brings the address and enters the mode, every later one
// brings up to 256 data bytes for the following addresses. The latch stays
// set until write disable ends the mode.
void FlashChip::auto_address_increment(const Transaction& t) {
    size_t first_data = 1;
    if (!aai_active_) {
        if (t.mosi.size() < kAddressEnd) return;
        const uint32_t address = wrap(t.address());
        if (!write_permitted(address, 1)) return;
        aai_active_ = true;
        aai_address_ = address;
        first_data = kAddressEnd;
    }
    const bool ignored = hits(programs_, faults_.program_ignored);
    const Range locked = protected_range();
    for (size_t i = first_data; i < t.mosi.size(); ++i) {
        // A byte for a protected address is dropped; the address moves on.
        if (!ignored && (aai_address_ < locked.begin || aai_address_ >= locked.end)) program(aai_address_, t.mosi[i]);
        aai_address_ = wrap(uint64_t{aai_address_} + 1);
    }
    busy_until_ = later(t.end_us, model_.timing.aai_us);
    if (hits(writes_, faults_.stuck_busy)) busy_until_ = kNever;
}

// A write in progress shows WIP and the latch it will clear when it ends, as
// the real parts do.
uint8_t FlashChip::status_byte(uint64_t now_us) const {
    const uint8_t live = busy(now_us) ? kWip | kWel : write_enabled_ ? kWel : 0;
    return status_ | live;
}

// Three address bytes reach the first 16 MiB; addresses wrap there or at
// the end of a smaller part.
uint32_t FlashChip::wrap(uint64_t address) const {
    return static_cast<uint32_t>(address % std::min(model_.size_bytes, kAddressReach));
}

// Programs and erases need the write enable latch; one that touches a
// protected byte is dropped and only uses the latch up, the part not busy.
bool FlashChip::write_permitted(uint32_t first, uint32_t size) {
    if (!write_enabled_) return false;
    const Range locked = protected_range();
    if (first + size <= locked.begin || first >= locked.end) return true;
    write_enabled_ = false;
    return false;
}

void FlashChip::complete_write(uint64_t end_us, uint64_t duration_us) {
    write_enabled_ = false;
    busy_until_ = hits(writes_, faults_.stuck_busy) ? kNever : later(end_us, duration_us);
}

void FlashChip::erase(const Transaction& t, uint32_t block_size, BusyKind kind) {
    const uint32_t first = wrap(t.address()) & ~(block_size - 1);
    if (!write_permitted(first, block_size)) return;
    if (!hits(erases_, faults_.erase_ignored) && image_.erase(first, block_size)) modified_ = true;
    complete_write(t.end_us, next_busy_us(kind));
}

void FlashChip::program(uint32_t address, uint8_t value) {
    if (image_.program(address, value)) modified_ = true;
}

}  // namespace sim
