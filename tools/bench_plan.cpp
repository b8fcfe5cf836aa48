#include "tools/bench_plan.h"

#include <algorithm>

namespace bench {

namespace {

// The programmer's figures, restated on purpose: the plan counts the prescribed algorithm, not the code it measures.
constexpr uint64_t kPageSize = 256;
constexpr uint64_t kSectorSize = 65536;
constexpr uint64_t kCommandPauseUs = 50000;
constexpr uint64_t kErasePollUs = 1000000;
constexpr uint64_t kHeadstagePollUs = 10000;
constexpr uint64_t kRegisterPollUs = 1000;
constexpr uint64_t kReadBytes = kPageSize + 4;  // a page read or page program: opcode, address, a page

// Accumulates transactions of a given payload and the pauses between them.
class Tally {
public:
    explicit Tally(const Link& link) : link_(link) {}
    // What the time from here on is spent on.
    void part(const std::string& name) {
        auto& parts = plan_.parts_us;
        const auto found = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == name; });
        current_ = size_t(found - parts.begin());
        if (found == parts.end()) parts.push_back({name, 0});
    }
    void send(uint64_t n, uint64_t times = 1) {
        plan_.transactions += times;
        add(times * round_trip(n));
    }
    void pause(uint64_t us) { add(us); }
    uint64_t round_trip(uint64_t n) const {
        return sim::round_trip_us(n, link_.turnaround_us, link_.latency_ms, link_.timing);
    }
    // The MCU's time for a frame of n bytes, and the share of it with chip select low.
    uint64_t frame(uint64_t n) const { return sim::frame_us(n, link_.turnaround_us, link_.timing); }
    uint64_t clocking(uint64_t n) const { return frame(n) - link_.turnaround_us; }
    // From chip select rising after a frame of n bytes until its reply is in the host.
    uint64_t reply_after(uint64_t n) const { return round_trip(n) - sim::transfer_us(n + 4, link_.timing) - frame(n); }
    // From the host's write of a frame of n bytes until chip select falls for it.
    uint64_t until_taken(uint64_t n) const { return sim::transfer_us(n + 4, link_.timing) + link_.turnaround_us; }
    const Plan& plan() const { return plan_; }

private:
    void add(uint64_t us) {
        plan_.floor_us += us;
        plan_.parts_us[current_].second += us;
    }

    const Link& link_;
    Plan plan_;
    size_t current_ = 0;
};

// Where the flow differs by family. Restated from the programmer's family
// table on purpose: the plan is counted independently of the code it checks.
struct FamilyPlan {
    bool sst;       // SST's unlock, checked erases and auto-address-increment programming
    bool lockable;  // the lock of the lower part writes the status register
    bool issi;      // the lock sets the function register's bit first
};

FamilyPlan family_plan(sim::Family family) {
    switch (family) {
    case sim::Family::SST:
        return {true, false, false};
    case sim::Family::ISSI:
        return {false, true, true};
    case sim::Family::N25Q:
    case sim::Family::W25Q:
        return {false, true, false};
    case sim::Family::W25X:
        return {false, false, false};
    }
    return {false, false, false};  // a value outside the enumeration
}

// Status reads until a busy time of busy_us has run out, the first one
// first_gap_us after the busy time began, the later ones gap_us apart.
uint64_t reads_until_ready(uint64_t busy_us, uint64_t first_gap_us, uint64_t gap_us) {
    uint64_t reads = 1;
    for (uint64_t elapsed = first_gap_us; elapsed < busy_us; elapsed += gap_us) ++reads;
    return reads;
}

// Write enable, a 64 KiB erase and the erase wait: 50 ms, then a status read
// a second until the flash is ready.
void erase_sector(Tally& t, uint64_t busy_us) {
    t.part("erase commands");
    t.send(1);
    t.send(4);
    t.part("erase waits");
    t.pause(kCommandPauseUs);
    const uint64_t reads = reads_until_ready(busy_us, t.reply_after(4) + kCommandPauseUs + t.until_taken(2),
                                             t.round_trip(2) + kErasePollUs);
    t.send(2, reads);
    t.pause((reads - 1) * kErasePollUs);
}

// Write enable, a register write, and the wait for it: a status read a
// millisecond until the flash is ready.
void register_write(Tally& t, const sim::ChipModel& chip) {
    t.send(1);
    t.send(2);
    const uint64_t reads = reads_until_ready(chip.timing.status_write_us, t.reply_after(2) + t.until_taken(2),
                                             t.round_trip(2) + kRegisterPollUs);
    t.send(2, reads);
    t.pause((reads - 1) * kRegisterPollUs);
}

void sst_unlock(Tally& t) {
    t.send(1);  // write enable
    t.send(1);  // no busy output
    t.send(1);  // enable status write
    t.send(2);  // status 0x00
    t.pause(4 * kCommandPauseUs);
}

// Write enable, page program and the status reads back to back, page by page.
void page_program(Tally& t, uint64_t pages, const sim::ChipModel& chip, const sim::BusyTimes& busy) {
    for (uint64_t k = 1; k <= pages; ++k) {
        t.part("page programs");
        t.send(1);
        t.send(kReadBytes);
        t.part("status polls");
        const uint64_t busy_us = busy.of(chip.timing, sim::BusyKind::PageProgram, k);
        t.send(2, reads_until_ready(busy_us, t.reply_after(kReadBytes) + t.until_taken(2), t.round_trip(2)));
    }
}

// Auto-address-increment programming, its write enables and checks.
void sst_program(Tally& t, uint64_t bytes) {
    t.part("unlock, write enable, checks");
    sst_unlock(t);
    t.send(1);
    t.pause(kCommandPauseUs);
    t.send(2);  // ready poll
    t.part("auto-increment programming");
    t.send(6);  // address and the first two bytes
    t.part("unlock, write enable, checks");
    t.send(2);  // write-enable check
    t.part("auto-increment programming");
    uint64_t o = 2;
    if (bytes >= 256) {
        t.send(255);  // the opcode and data[2] to data[255]
        o = 256;
        const uint64_t bulk = (bytes - o) / 256;
        t.send(257, bulk);
        o += bulk * 256;
    }
    t.send(bytes - o + 1);
    t.send(1);  // write disable
    t.send(2);  // ready check
}

struct Extent {
    uint64_t pages, sectors;
};

// The pages an image covers, and the sectors that begin among them.
Extent extent(uint32_t image_bytes, uint32_t start_page) {
    const uint64_t pages = (image_bytes + kPageSize - 1) / kPageSize;
    const uint64_t first = start_page, end = first + pages;
    const uint64_t sectors =
        (end * kPageSize + kSectorSize - 1) / kSectorSize - (first * kPageSize + kSectorSize - 1) / kSectorSize;
    return {pages, sectors};
}

}  // namespace

Plan program_and_verify(const sim::ChipModel& chip, uint32_t image_bytes, uint32_t start_page, const Link& link,
                        const sim::BusyTimes& busy) {
    Tally t(link);
    t.part("handshake, identification");
    // The headstage's answer is seen at the first 10 ms poll after it arrives.
    const uint64_t answer =
        uint64_t{link.headstage_answer_ms} * 1000 + uint64_t{link.latency_ms} * 1000 + sim::transfer_us(3, link.timing);
    t.pause((answer + kHeadstagePollUs - 1) / kHeadstagePollUs * kHeadstagePollUs);
    t.send(1);  // reset enable
    t.send(5);  // JEDEC ID
    t.send(2);  // ready test

    const FamilyPlan family = family_plan(chip.family);
    const bool sst = family.sst, lockable = family.lockable, issi = family.issi;
    if (start_page == 0 && lockable) t.send(2);  // the unlock after "yes" reads the status; it is clear

    const Extent e = extent(image_bytes, start_page);
    if (sst) {
        t.part("unlock, write enable, checks");
        sst_unlock(t);
        for (uint64_t s = 0; s < e.sectors; ++s) {
            t.part("unlock, write enable, checks");
            t.send(1);  // write enable, then its pause and check
            t.pause(kCommandPauseUs);
            t.send(2);
            t.part("erase commands");
            t.send(4);
            t.part("erase waits");
            t.pause(kCommandPauseUs);
            t.send(2);  // a single read decides
        }
        sst_program(t, image_bytes);
    } else {
        for (uint64_t s = 1; s <= e.sectors; ++s) erase_sector(t, busy.of(chip.timing, sim::BusyKind::SectorErase, s));
        page_program(t, e.pages, chip, busy);  // a partial last page is one more page program
    }
    t.part("verify reads");
    t.send(kReadBytes, e.pages);
    t.part("lock");
    if (issi) {
        t.send(2);                // function register read
        register_write(t, chip);  // its lock bit
    }
    if (lockable) {
        t.send(2);                // status read
        register_write(t, chip);  // the lock values
    }
    return t.plan();
}

Plan physical_floor(const sim::ChipModel& chip, uint32_t image_bytes, uint32_t start_page, const Link& link,
                    const sim::BusyTimes& busy) {
    Tally t(link);
    const Extent e = extent(image_bytes, start_page);
    t.part("erase");
    for (uint64_t s = 1; s <= e.sectors; ++s)
        t.pause(t.clocking(1) + t.frame(2) + t.frame(4) + busy.of(chip.timing, sim::BusyKind::SectorErase, s));
    t.part("program");
    for (uint64_t k = 1; k <= e.pages; ++k)
        t.pause(t.clocking(1) + t.frame(2) + t.frame(kReadBytes) + busy.of(chip.timing, sim::BusyKind::PageProgram, k));
    t.part("verify");
    // The MCU reads one page after the other; the first one's turnaround can
    // overlap the last page's busy time.
    if (e.pages > 0) t.pause(e.pages * t.frame(kReadBytes) - link.turnaround_us);
    return t.plan();
}

}  // namespace bench
