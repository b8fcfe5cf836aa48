// A simulated SPI NOR flash part: its array, status and function registers,
// write enable latch and busy time, driven one chip-select period at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/block_protection.h"
#include "sim/busy_times.h"
#include "sim/chip_model.h"
#include "sim/flash_array.h"
#include "sim/flash_faults.h"

namespace sim {

// Where a part's non-volatile registers are kept besides the part itself
// (a file), told of every status or function register write it takes.
class RegisterKeeper {
public:
    virtual ~RegisterKeeper() = default;
    virtual void keep(uint8_t status, uint8_t function) = 0;
    // Why keeping them failed, the first time it did; empty when it never did.
    virtual std::string failure() const = 0;
};

class FlashChip {
public:
    // image: size_bytes bytes, or empty for an erased part (all 0xFF).
    // Throws std::invalid_argument for any other size, or for a part whose
    // size is not a whole number of 64 KiB sectors.
    FlashChip(ChipModel model, FlashArray image);

    // One chip-select period from cs_low_us to cs_high_us: the bytes shifted
    // in on MOSI; returns what the part drove on MISO, as many bytes. The part
    // takes the command (or ignores it while busy) and reads out its status as
    // chip select falls; a program, erase or register write keeps it busy
    // from the moment chip select rises after the last byte.
    std::vector<uint8_t> transact(const std::vector<uint8_t>& mosi, uint64_t cs_low_us, uint64_t cs_high_us);
    // A period of no duration.
    std::vector<uint8_t> transact(const std::vector<uint8_t>& mosi, uint64_t now_us) {
        return transact(mosi, now_us, now_us);
    }

    const FlashArray& image() const { return image_; }
    bool modified() const { return modified_; }  // a program or erase changed a byte

    // The stored status bits 2..7 (block protection and the like), without
    // the live WIP and WEL bits; a new part has its power-up value.
    uint8_t status_register() const { return status_; }
    void set_status_register(uint8_t value);
    uint8_t function_register() const { return function_; }  // ISSI
    void set_function_register(uint8_t value) { function_ = value; }
    // From now on the registers also go there, now and at each write
    // command that the part takes.
    void keep_registers_in(std::shared_ptr<RegisterKeeper> keeper) {
        keeper_ = std::move(keeper);
        registers_changed();
    }
    const RegisterKeeper* register_keeper() const { return keeper_.get(); }
    // W25Q status register 2, for its CMP bit. The programmer never writes
    // it; it stays as set here.
    void set_status_register_2(uint8_t value) { status_2_ = value; }

    bool busy(uint64_t now_us) const { return now_us < busy_until_; }
    // Keeps the part busy until then, as after a write that never ends (kNever).
    void hold_busy(uint64_t until_us) { busy_until_ = until_us; }

    void set_faults(const FlashFaults& faults) { faults_ = faults; }
    void set_busy_times(const BusyTimes& times) { busy_times_ = times; }
    // How many programs or erases of a kind the part took (ignored ones not counted).
    uint64_t taken(BusyKind kind) const {
        const auto found = taken_.find(kind);
        return found == taken_.end() ? 0 : found->second;
    }

    // The bytes that programs and erases may not touch (sim/block_protection.h).
    using Range = ProtectedRange;
    Range protected_range() const;

private:
    struct Transaction;
    struct Command;
    static const Command* find_command(uint8_t opcode);
    bool accepts(const Command& command, size_t length, uint64_t now_us) const;

    void read_jedec_id(const Transaction& t);
    void read_status(const Transaction& t);
    void read_function(const Transaction& t);
    void write_enable(const Transaction& t);
    void write_disable(const Transaction& t);
    void no_effect(const Transaction& t);
    void write_status(const Transaction& t);
    void write_function(const Transaction& t);
    void enable_write_status(const Transaction& t);
    void unlock_block_register(const Transaction& t);
    void read(const Transaction& t);
    void page_program(const Transaction& t);
    void sector_erase(const Transaction& t);
    void subsector_erase(const Transaction& t);
    void auto_address_increment(const Transaction& t);

    void registers_changed() const {
        if (keeper_) keeper_->keep(status_, function_);
    }
    uint8_t status_byte(uint64_t now_us) const;
    uint32_t wrap(uint64_t address) const;
    bool write_permitted(uint32_t first, uint32_t size);
    void complete_write(uint64_t end_us, uint64_t duration_us);
    void erase(const Transaction& t, uint32_t block_size, BusyKind kind);
    void program(uint32_t address, uint8_t value);

    ChipModel model_;
    FlashArray image_;
    bool modified_ = false;
    uint8_t status_ = 0;
    uint8_t function_ = 0;
    uint8_t status_2_ = 0;
    bool block_register_locked_;  // SST26
    bool write_enabled_ = false;
    bool status_write_enabled_ = false;  // SST: 0x50 was the previous transaction
    bool aai_active_ = false;
    uint32_t aai_address_ = 0;
    uint64_t busy_until_ = 0;

    // Each fault hits when its counter reaches the chosen occurrence.
    static bool hits(uint32_t& counter, uint32_t occurrence) { return ++counter == occurrence; }
    FlashFaults faults_;
    std::shared_ptr<RegisterKeeper> keeper_;
    uint32_t latches_ = 0, programs_ = 0, erases_ = 0, writes_ = 0;
    // Busy times by occurrence of the programs and erases the part took.
    BusyTimes busy_times_;
    std::map<BusyKind, uint64_t> taken_;
    uint64_t next_busy_us(BusyKind kind) { return busy_times_.of(model_.timing, kind, ++taken_[kind]); }
};

}  // namespace sim
