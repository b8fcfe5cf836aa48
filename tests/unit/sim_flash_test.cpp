// The simulated SPI flash parts, driven with the transactions the programmer
// sends through the MCU's pass-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/chip_catalogue.h"
#include "sim/flash_chip.h"
#include "zarvik/chip_table.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Drives simulated flash parts with raw chip-select transactions and checks the bytes returned,
// the registers and the stored image. Most tests use a rig that keeps the clock and moves it on
// after each transaction; tests of busy times talk to the chip directly and choose the times
// themselves. A program or erase takes two transactions, 0x06 to set the write enable latch and
// then the command, and the outcome is read through 0x05, 0x03 or the image. Parts are taken from
// the catalogue by name, which settles their size, protection and programming style.
constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * KiB;
constexpr uint32_t kPage = 256;

// One pass-through frame through the MCU; the quick timing below lets every
// write finish before the next frame.
constexpr uint64_t kRoundTripUs = 1000;
// In order: page program, sector erase, subsector erase, auto-address-increment and status write,
// in microseconds. The longest, 300, is well below the round trip of 1000. With 0 for the status
// write, a register write is finished at once.
constexpr FlashTiming kQuick{50, 300, 200, 10, 0};

// Works on a copy, so the catalogue's entry keeps its own timing. The name must be in the
// catalogue, because the lookup's result is used without a null check.
ChipModel with_timing(const std::string& name, FlashTiming timing) {
    ChipModel model = *find_chip(name);
    model.timing = timing;
    return model;
}

// The address goes out as 24 bits, high byte first: 0x012345 becomes 01 23 45. Higher bits are
// dropped, so addresses from 16 MiB up cannot be expressed.
Bytes command(uint8_t opcode, uint32_t address, const Bytes& data = {}) {
    Bytes bytes{opcode, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Distinct, mostly non-0xFF bytes, so that a misplaced byte shows.
Bytes pattern(size_t count, uint8_t seed = 0) {
    Bytes bytes(count);
    // The mask clears the top bit, so no byte equals the erased value 0xFF. With seed 0 the bytes
    // run 0, 7, 14 and so on, and repeat after 128.
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 7 + seed) & 0x7F;
    return bytes;
}

// Counts in the half-open range from `from` up to but not including `to`.
size_t count_of(uint8_t value, const Bytes& bytes, size_t from, size_t to) {
    return size_t(std::count(bytes.begin() + from, bytes.begin() + to, value));
}

// A part on the SPI bus: one transaction per chip-select period, the clock
// moving on by a round trip after each.
struct Rig {
    // An empty image stands for an erased part. The chip is in its power-up state, so SST parts
    // start out protected and need an unlock before they can be written.
    explicit Rig(const std::string& name, Bytes image = {}, FlashTiming timing = kQuick)
        : chip(with_timing(name, timing), std::move(image)) {}

    // The reply has as many bytes as were sent, 0xFF wherever the part drives nothing. The clock
    // moves after the transaction, so the next one starts a full round trip later.
    Bytes send(const Bytes& mosi) {
        Bytes miso = chip.transact(mosi, now);
        now += kRoundTripUs;
        return miso;
    }
    // The first reply byte comes in while the opcode goes out and says nothing; the second is the
    // register. Like any transaction, this takes a round trip of the rig's time.
    uint8_t status() { return send({0x05, 0x00}).at(1); }
    Bytes read(uint32_t address, size_t count) {
        // The zeros only clock the data out. The first four reply bytes belong to the opcode and
        // the address and are cut off.
        const Bytes miso = send(command(0x03, address, Bytes(count, 0x00)));
        return Bytes(miso.begin() + 4, miso.end());
    }
    // Takes a page number, not an address: page 0x10 starts at 0x1000. The write enable is sent
    // each time because a finished program clears the latch.
    void program_page(uint32_t page, const Bytes& data) {
        send({0x06});
        send(command(0x02, page * kPage, data));
    }
    // A 4 KiB subsector spans 16 pages, and any of them selects it: pages 16 to 31 all erase the
    // bytes from 0x1000 to 0x1FFF.
    void erase_subsector(uint32_t page) {
        send({0x06});
        send(command(0x20, page * kPage));
    }
    void unlock_sst() {  // the programmer's unlock sequence
        // Directly ahead of 0x01, the 0x50 is enough to permit the status write. The latch is
        // clear afterwards, so callers send 0x06 again before they erase or program.
        for (const Bytes& mosi : {Bytes{0x06}, Bytes{0x80}, Bytes{0x50}, Bytes{0x01, 0x00}}) send(mosi);
    }
    // Looks at the stored image without a transaction: the clock stands still, and the answer does
    // not depend on the part being idle.
    uint8_t at(uint32_t address) const { return chip.image().at(address); }

    FlashChip chip;
    uint64_t now = 0;
};

// --- catalogue ---------------------------------------------------------------

Family sim_family(FlashFamily family) {
    // There is no default label, so a compiler that checks switches over enums can report a family
    // added later. FLASH_NONE leaves the switch and ends in the exception.
    switch (family) {
    case FLASH_SST:
        return Family::SST;
    case FLASH_ISSI:
        return Family::ISSI;
    case FLASH_N25Q:
        return Family::N25Q;
    case FLASH_W25Q:
        return Family::W25Q;
    case FLASH_W25X:
        return Family::W25X;
    case FLASH_NONE:
        break;
    }
    throw std::invalid_argument("no flash family");
}

// A row can leave the memory type open with kAnyMemoryType; manufacturer and capacity must match
// exactly.
bool identifies(const ChipRow& row, const ChipModel& chip) {
    return chip.jedec[0] == row.manufacturer &&
           (row.memory_type == kAnyMemoryType || chip.jedec[1] == row.memory_type) && chip.jedec[2] == row.capacity;
}

// Both ways: every row of the programmer's chip table finds the part of its
// name here, with its ID, size and family, and every part here is one that
// a row identifies.
TEST(ChipCatalogue, HoldsEveryChipThatTheProgrammerIdentifies) {
    const auto& catalogue = chip_catalogue();
    for (const ChipRow& row : chip_table()) {
        SCOPED_TRACE(row.part);
        const ChipModel* chip = find_chip(row.part);
        // A fatal check, because the lines below dereference the pointer.
        ASSERT_NE(chip, nullptr) << "the simulator's catalogue has no part named " << row.part;
        EXPECT_TRUE(identifies(row, *chip));
        EXPECT_EQ(chip->size_bytes, uint64_t(row.pages) * kPage);
        EXPECT_EQ(chip->family, sim_family(row.family));
    }
    for (const ChipModel& chip : catalogue) {
        SCOPED_TRACE(chip.name);
        // Matched by ID rather than by name, since different parts can answer alike, as the
        // SST26VF016B does with the SST25VF016B's ID.
        EXPECT_TRUE(std::any_of(chip_table().begin(), chip_table().end(),
                                [&](const ChipRow& row) { return identifies(row, chip); }));
    }
}

TEST(ChipCatalogue, FindsChipsByNameInAnyCase) {
    ASSERT_NE(find_chip("w25q128"), nullptr);
    EXPECT_EQ(find_chip("w25q128")->name, "W25Q128");
    ASSERT_NE(find_chip("Sst25vf040B"), nullptr);
    EXPECT_EQ(find_chip("Sst25vf040B")->name, "SST25VF040B");
    // Only the case may differ, not the length: "W25Q1" is a mere beginning of a known name and
    // "W25Q1280" runs past one. An unknown or empty name gives a null pointer.
    EXPECT_EQ(find_chip("W25Q32"), nullptr);
    EXPECT_EQ(find_chip("W25Q1"), nullptr);
    EXPECT_EQ(find_chip("W25Q1280"), nullptr);
    EXPECT_EQ(find_chip(""), nullptr);
}

// --- identification and undriven bytes ---------------------------------------

TEST(FlashChip, AnswersTheJedecIdOfEveryCatalogueChip) {
    for (const ChipModel& model : chip_catalogue()) {
        SCOPED_TRACE(model.name);
        FlashChip chip(model, {});
        EXPECT_EQ(chip.image().size(), model.size_bytes);
        // The ID is sent once and not repeated: the fifth byte is undriven again. The shorter read
        // below stops after the manufacturer byte, because the reply is as long as the request.
        EXPECT_EQ(chip.transact({0x9F, 0x00, 0x00, 0x00, 0x00}, 0),
                  (Bytes{0xFF, model.jedec[0], model.jedec[1], model.jedec[2], 0xFF}));
        EXPECT_EQ(chip.transact({0x9F, 0x00}, 0), (Bytes{0xFF, model.jedec[0]}));
    }
}

TEST(FlashChip, AnswersAnAdHocJedecId) {
    ChipModel model = with_timing("W25Q16", kQuick);
    // The middle byte is zero, which must come back as data and not as the 0xFF of an undriven
    // line.
    model.jedec = {0x7E, 0x00, 0x7E};
    FlashChip chip(model, {});
    EXPECT_EQ(chip.transact({0x9F, 0x00, 0x00, 0x00}, 0), (Bytes{0xFF, 0x7E, 0x00, 0x7E}));
}

TEST(FlashChip, DrivesNothingForUnknownCommandsAndEmptyTransactions) {
    Rig rig("W25Q64", pattern(8 * MiB));
    EXPECT_EQ(rig.send({0xAB, 0x00, 0x00, 0x00, 0x00}), Bytes(5, 0xFF));
    EXPECT_EQ(rig.send({}), Bytes{});
    EXPECT_EQ(rig.send({0x66}), Bytes{0xFF});
}

TEST(FlashChip, AnswersTheFunctionRegisterOnlyOnIssi) {
    Rig issi("IS25LP064");
    issi.chip.set_function_register(0x02);
    EXPECT_EQ(issi.send({0x48, 0x00, 0x00}), (Bytes{0xFF, 0x02, 0x02}));
    Rig winbond("W25Q64");
    // The register is set on this part as well, so the 0xFF below shows that the opcode goes
    // unanswered and not that the register is empty.
    winbond.chip.set_function_register(0x02);
    EXPECT_EQ(winbond.send({0x48, 0x00}), (Bytes{0xFF, 0xFF}));
}

// --- image -------------------------------------------------------------------

TEST(FlashChip, StartsErasedOrWithTheGivenImage) {
    const FlashChip blank(*find_chip("W25X40"), {});
    EXPECT_EQ(blank.image(), Bytes(512 * KiB, 0xFF));
    EXPECT_FALSE(blank.modified());

    const Bytes image = pattern(512 * KiB, 3);
    Rig rig("W25X40", image);
    EXPECT_EQ(rig.chip.image(), image);
    EXPECT_EQ(rig.read(0x1234, 3), Bytes(image.begin() + 0x1234, image.begin() + 0x1237));
}

TEST(FlashChip, RefusesAnImageOfTheWrongSize) {
    // One byte too few and twice the size are both refused; an empty image is not a wrong size but
    // means erased.
    EXPECT_THROW(FlashChip(*find_chip("W25X40"), Bytes(512 * KiB - 1)), std::invalid_argument);
    EXPECT_THROW(FlashChip(*find_chip("W25X40"), Bytes(1 * MiB)), std::invalid_argument);
}

TEST(FlashChip, ReportsModifiedOnlyWhenAByteChanges) {
    Rig rig("W25Q16");
    // Programming 0xFF clears no bit, and erasing an erased subsector changes nothing, so neither
    // counts. The 0xFE further down clears a single bit and does.
    rig.program_page(3, Bytes(kPage, 0xFF));
    rig.erase_subsector(16);
    EXPECT_FALSE(rig.chip.modified());
    rig.program_page(3, {0xFE});
    EXPECT_TRUE(rig.chip.modified());
}

TEST(FlashChip, StoresOnlyStatusBitsTwoToSeven) {
    Rig rig("N25Q128");
    rig.chip.set_status_register(0xFF);
    // 0xFF loses its two low bits and becomes 0xFC. Those bits report write in progress and the
    // latch, so neither the setter nor the 0x01 command may store them.
    EXPECT_EQ(rig.chip.status_register(), 0xFC);
    EXPECT_EQ(rig.status(), 0xFC);
    rig.send({0x06});
    rig.send({0x01, 0xFF});
    EXPECT_EQ(rig.chip.status_register(), 0xFC);
}

// --- status: write in progress and write enable latch ------------------------

TEST(FlashChip, ShowsEachWriteInProgressForItsBusyTime) {
    constexpr FlashTiming timing{700, 150000, 45000, 10, 2000};
    struct Case {
        const char* chip;
        Bytes write;
        // A pointer to member, so each row names the timing field that its command should use, and
        // the loop can look it up in the timing above.
        uint64_t FlashTiming::*duration;
        uint8_t status_after;  // the latch stays set through SST AAI mode
    };
    const Case cases[] = {
        {"W25Q64", command(0x02, 0x1000, {0x00}), &FlashTiming::page_program_us, 0x00},
        {"W25Q64", command(0xD8, 0x10000), &FlashTiming::sector_erase_us, 0x00},
        {"W25Q64", command(0x20, 0x1000), &FlashTiming::subsector_erase_us, 0x00},
        {"W25Q64", {0x01, 0x00}, &FlashTiming::status_write_us, 0x00},
        {"IS25LP128", {0x42, 0x02}, &FlashTiming::status_write_us, 0x00},
        {"SST25VF016B", command(0xAD, 0x1000, {0x12, 0x34}), &FlashTiming::aai_us, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.chip << " opcode " << std::hex << int(c.write[0]));
        FlashChip chip(with_timing(c.chip, timing), {});
        // Clears the protection that SST parts have at power-up. Otherwise the SST write would be
        // refused, and the status would hold more than the two low bits compared here.
        chip.set_status_register(0x00);
        const auto status_at = [&](uint64_t t) { return chip.transact({0x05, 0x00}, t).at(1); };
        // Chip select falls at start and rises after the clocking; the
        // busy time runs from the rise.
        const uint64_t start = 10, rise = start + 7;
        // For the page program this is 17 + 700 = 717: still busy at 716, idle at 717. The
        // auto-address-increment row ends at 17 + 10 = 27.
        const uint64_t end = rise + timing.*c.duration;

        EXPECT_EQ(status_at(0), 0x00);
        chip.transact({0x06}, 0);
        EXPECT_EQ(status_at(1), 0x02);
        chip.transact(c.write, start, rise);
        EXPECT_EQ(status_at(rise), 0x03);
        EXPECT_EQ(status_at(end - 1), 0x03);
        EXPECT_TRUE(chip.busy(end - 1));
        EXPECT_FALSE(chip.busy(end));
        EXPECT_EQ(status_at(end), c.status_after);
    }
}

// Drawn busy times: each program's and erase's between the datasheet's
// typical and maximum figures, the same for the same seed, and single
// occurrences set apart.
TEST(FlashChip, DrawnBusyTimesLieBetweenTypicalAndMaximum) {
    const FlashTiming timing = find_chip("W25Q128")->timing;  // tPP 0.7 (3) ms, 64 KiB 150 (2000) ms
    BusyTimes drawn;
    drawn.seed = 7;
    // Copied before the single occurrence is set below, so `again` keeps the undisturbed draws to
    // compare with.
    BusyTimes again = drawn, other;
    other.seed = 8;
    uint64_t lowest = UINT64_MAX, highest = 0, differing = 0;
    for (uint64_t k = 1; k <= 2000; ++k) {
        const uint64_t us = drawn.of(timing, BusyKind::PageProgram, k);
        lowest = std::min(lowest, us);
        highest = std::max(highest, us);
        EXPECT_EQ(again.of(timing, BusyKind::PageProgram, k), us);
        // Adds 1 for each occurrence where the other seed draws a different time. The check after
        // the loop leaves room for some draws that agree by chance.
        differing += other.of(timing, BusyKind::PageProgram, k) != us;
        const uint64_t erase = drawn.of(timing, BusyKind::SectorErase, k);
        EXPECT_GE(erase, 150000u);
        EXPECT_LE(erase, 2000000u);
    }
    EXPECT_GE(lowest, 700u);
    EXPECT_LE(highest, 3000u);
    // The bounds for the lowest and highest draw lie 100 us inside the range, so draws bunched in
    // the middle would fail even though each is within its limits.
    EXPECT_LT(lowest, 800u);  // the whole range is reached
    EXPECT_GT(highest, 2900u);
    EXPECT_GT(differing, 1900u);
    EXPECT_EQ(BusyTimes{}.of(timing, BusyKind::PageProgram, 5), 700u);  // not drawn: the typical figure

    // The key is the kind of operation and its occurrence, counted from 1. The fixed time replaces
    // the draw and may exceed the maximum of 3000; the fourth occurrence still gets its drawn
    // time.
    drawn.once[{BusyKind::PageProgram, 3}] = 40000;
    EXPECT_EQ(drawn.of(timing, BusyKind::PageProgram, 3), 40000u);
    EXPECT_EQ(drawn.of(timing, BusyKind::PageProgram, 4), again.of(timing, BusyKind::PageProgram, 4));

    // The part takes its k-th page program's time for its k-th page program.
    FlashChip chip(with_timing("W25Q128", timing), {});
    chip.set_busy_times(drawn);
    uint64_t now = 0;
    for (uint64_t k = 1; k <= 4; ++k) {
        chip.transact({0x06}, now);
        // The busy time counts from the rise of chip select, 3 us after the start. Each round
        // starts at the moment the previous program ends, and each uses a page of its own.
        chip.transact(command(0x02, uint32_t(k) * kPage, {0x00}), now, now + 3);
        const uint64_t until = now + 3 + drawn.of(timing, BusyKind::PageProgram, k);
        EXPECT_TRUE(chip.busy(until - 1));
        EXPECT_FALSE(chip.busy(until));
        now = until;
    }
}

TEST(FlashChip, WriteDisableClearsTheLatch) {
    Rig rig("N25Q032");
    rig.send({0x06});
    EXPECT_EQ(rig.status(), 0x02);
    // An opcode the part does not know must leave the latch set; 0x04 is what clears it.
    rig.send({0x66});
    EXPECT_EQ(rig.status(), 0x02);
    rig.send({0x04});
    EXPECT_EQ(rig.status(), 0x00);
}

TEST(FlashChip, IgnoresWritesWithoutTheLatch) {
    struct Case {
        const char* chip;
        Bytes write;
    };
    const Case cases[] = {
        {"W25Q80", command(0x02, 0x1000, {0x00, 0x00})},
        {"W25Q80", command(0xD8, 0x10000)},
        {"N25Q032", command(0x20, 0x1000)},
        {"N25Q032", {0x01, 0x3C}},
        {"IS25LP064", {0x42, 0x02}},
        {"SST25VF040B", command(0xAD, 0x1000, {0x00, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.chip << " opcode " << std::hex << int(c.write[0]));
        // 0x55 has ones to clear and zeros to set, so a program of zeros and an erase would both
        // show in the image.
        const Bytes image(find_chip(c.chip)->size_bytes, 0x55);
        Rig rig(c.chip, image);
        // Removes the protection, so that the missing latch is the one reason left for a refusal.
        rig.chip.set_status_register(0x00);
        EXPECT_EQ(rig.send(c.write), Bytes(c.write.size(), 0xFF));
        EXPECT_EQ(rig.status(), 0x00);
        EXPECT_FALSE(rig.chip.modified());
        EXPECT_EQ(rig.chip.image(), image);
        EXPECT_EQ(rig.chip.function_register(), 0x00);
    }
}

TEST(FlashChip, DropsCutCommandsAndKeepsTheLatch) {
    // Each command stops before its address or data byte is complete. The latch tells them from
    // refused writes: a write into a protected range clears it, a cut command leaves it set, so
    // the status is 0x1C plus 0x02, or 0x1E.
    const Bytes cut[] = {{0x01}, {0x02, 0x00, 0x10}, {0xD8, 0x00}, {0x20, 0x00, 0x10}};
    for (const Bytes& mosi : cut) {
        SCOPED_TRACE(::testing::Message() << "opcode " << std::hex << int(mosi[0]));
        Rig rig("W25Q16", Bytes(2 * MiB, 0x00));
        rig.chip.set_status_register(0x1C);
        rig.send({0x06});
        EXPECT_EQ(rig.send(mosi), Bytes(mosi.size(), 0xFF));
        EXPECT_EQ(rig.status(), 0x1E);
        EXPECT_FALSE(rig.chip.modified());
    }
}

TEST(FlashChip, AnswersOnlyTheStatusWhileBusy) {
    const Bytes image = pattern(8 * MiB, 1);
    FlashChip chip(with_timing("W25Q64", {700, 150000, 45000, 0, 0}), image);
    chip.transact({0x06}, 0);
    chip.transact(command(0x02, 0x1000, {0x00}), 1);  // busy until 701

    EXPECT_EQ(chip.transact(command(0x03, 0x2000, {0x00, 0x00}), 2), Bytes(6, 0xFF));
    EXPECT_EQ(chip.transact({0x9F, 0x00, 0x00, 0x00}, 3), Bytes(4, 0xFF));
    EXPECT_EQ(chip.transact({0x05, 0x00}, 4), (Bytes{0xFF, 0x03}));
    // A write enable sent while busy is lost too: the status at 701 is 0x00 and not 0x02.
    chip.transact({0x06}, 5);
    EXPECT_EQ(chip.transact({0x05, 0x00}, 701), (Bytes{0xFF, 0x00}));
    EXPECT_EQ(chip.transact({0x9F, 0x00, 0x00, 0x00}, 701), (Bytes{0xFF, 0xEF, 0x40, 0x17}));
    EXPECT_EQ(chip.transact(command(0x03, 0x2000, {0x00, 0x00}), 702),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, image[0x2000], image[0x2001]}));
}

// With the catalogue's figures, a register write keeps the part busy for
// milliseconds: an unlock followed at once by an erase loses the erase.
TEST(FlashChip, IgnoresWhatFollowsARegisterWriteTooSoon) {
    struct Case {
        const char* chip;
        std::vector<Bytes> write;
        uint64_t busy_us;  // the datasheet's typical write time
    };
    const Case cases[] = {
        {"W25Q128", {{0x06}, {0x01, 0x00}}, 10000},  {"N25Q128", {{0x06}, {0x01, 0x00}}, 1300},
        {"IS25LP128", {{0x06}, {0x01, 0x00}}, 2000}, {"IS25LP128", {{0x06}, {0x42, 0x02}}, 2000},
        {"W25X40", {{0x06}, {0x01, 0x00}}, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.chip << " opcode " << std::hex << int(c.write[1][0]));
        const ChipModel& model = *find_chip(c.chip);
        EXPECT_EQ(model.timing.status_write_us, c.busy_us);
        FlashChip chip(model, Bytes(model.size_bytes, 0x00));
        uint64_t t = 0;
        for (const Bytes& mosi : c.write) chip.transact(mosi, t++);
        // The loop has moved t past the last transaction, so the register write happened at t - 1
        // = 1. For the W25Q128 the part is therefore busy until 10001, while the erase sent at
        // time 4 is lost.
        const uint64_t written = t - 1;
        EXPECT_EQ(chip.transact({0x05, 0x00}, t++).at(1) & 0x03, 0x03);
        chip.transact({0x06}, t++);
        chip.transact(command(0xD8, 0x10000), t++);
        EXPECT_EQ(chip.image()[0x10000], 0x00);
        EXPECT_TRUE(chip.busy(written + c.busy_us - 1));
        // The mask leaves out the protection bits and keeps write in progress and the latch, both
        // clear once the register write ends.
        EXPECT_EQ(chip.transact({0x05, 0x00}, written + c.busy_us).at(1) & 0x03, 0x00);
        chip.transact({0x06}, written + c.busy_us);
        chip.transact(command(0xD8, 0x10000), written + c.busy_us);
        // The erase has only just begun here, yet the image already shows it: the simulator
        // changes the bytes at once and lets the busy time run afterwards.
        EXPECT_EQ(chip.image()[0x10000], 0xFF);
    }
}

TEST(FlashChip, StaysBusyForeverWithANeverEndingErase) {
    // The second start is large on purpose: adding an endless duration to it must not wrap round
    // to an early end.
    for (uint64_t start : {uint64_t{5}, uint64_t{1} << 40}) {
        SCOPED_TRACE(start);
        FlashChip chip(with_timing("W25Q128", {700, kNever, 45000, 0, 0}), {});
        chip.transact({0x06}, start - 1);
        chip.transact(command(0xD8, 0x20000), start);
        EXPECT_TRUE(chip.busy(kNever - 1));
        EXPECT_EQ(chip.transact({0x05, 0x00}, kNever - 1), (Bytes{0xFF, 0x03}));
        EXPECT_EQ(chip.transact(command(0x03, 0, {0x00}), kNever - 1), Bytes(5, 0xFF));
    }
}

// --- page program and erase --------------------------------------------------

TEST(FlashChip, ProgramsOnlyOnesToZeros) {
    Bytes image(1 * MiB, 0xFF);
    const Bytes before{0xF0, 0x0F, 0xFF, 0x00};
    std::copy(before.begin(), before.end(), image.begin() + 0x1000);
    Rig rig("W25Q80", image);
    // Each stored byte is ANDed with the new one: 0xF0 with 0x3C gives 0x30, and 0x00 with 0xFF
    // stays 0x00. The fifth byte read lies behind the data and remains erased.
    rig.program_page(0x10, {0x3C, 0xFF, 0x00, 0xFF});
    EXPECT_EQ(rig.read(0x1000, 5), (Bytes{0x30, 0x0F, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(rig.status(), 0x00);
}

TEST(FlashChip, WrapsAPageProgramInsideThePage) {
    Rig rig("W25Q80");
    rig.send({0x06});
    // Two bytes fit before the page ends at 0x10FF; the other two go to its start at 0x1000, not
    // to 0x1100. The count over the whole part proves that four bytes changed and no more.
    rig.send(command(0x02, 0x10FE, {0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(rig.read(0x1000, 2), (Bytes{0x03, 0x04}));
    EXPECT_EQ(rig.read(0x10FE, 3), (Bytes{0x01, 0x02, 0xFF}));
    EXPECT_EQ(count_of(0xFF, rig.chip.image().bytes(), 0, 1 * MiB), 1 * MiB - 4);
}

TEST(FlashChip, KeepsTheLast256BytesOfALongPageProgram) {
    Bytes data(kPage + 1, 0xFF);
    data.front() = 0x0F;  // sent first, overwritten in the page buffer by the last byte
    data.back() = 0xF0;
    data[1] = 0x11;
    Rig rig("W25Q80");
    rig.send({0x06});
    rig.send(command(0x02, 0x1000, data));
    // The 257th byte lands on offset 0 again. The result is 0xF0 and not 0x0F & 0xF0 = 0x00,
    // because the buffer is overwritten before anything is programmed.
    EXPECT_EQ(rig.read(0x1000, 2), (Bytes{0xF0, 0x11}));
    EXPECT_EQ(rig.at(0x1100), 0xFF);
}

TEST(FlashChip, ErasesTheAlignedBlockAroundTheAddress) {
    struct Case {
        uint8_t opcode;
        uint32_t address;
        uint32_t first;
        uint32_t size;
    };
    const Case cases[] = {
        {0xD8, 0x012345, 0x010000, 64 * KiB}, {0xD8, 0x000000, 0x000000, 64 * KiB},
        {0xD8, 0x7FFFFF, 0x7F0000, 64 * KiB}, {0x20, 0x012345, 0x012000, 4 * KiB},
        {0x20, 0x012FFF, 0x012000, 4 * KiB},  {0x20, 0x7FF000, 0x7FF000, 4 * KiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.opcode) << " at " << c.address);
        Rig rig("N25Q064", Bytes(8 * MiB, 0x00));
        rig.send({0x06});
        rig.send(command(c.opcode, c.address));
        const Bytes image = rig.chip.image().bytes();
        // The two counts together pin the block down: the first says how much was erased in the
        // whole part, the second that all of it lies in the expected range. For 0x20 at 0x012345
        // that is 0x012000 to 0x012FFF.
        EXPECT_EQ(count_of(0xFF, image, 0, image.size()), c.size);
        EXPECT_EQ(count_of(0xFF, image, c.first, c.first + c.size), c.size);
        EXPECT_EQ(rig.status(), 0x00);
    }
}

// --- addressing --------------------------------------------------------------

TEST(FlashChip, WrapsAReadAtTheEndOfThePart) {
    const Bytes image = pattern(1 * MiB, 9);
    Rig rig("W25Q80", image);
    const Bytes miso = rig.send(command(0x03, 0x0FFFFE, Bytes(4, 0x00)));
    EXPECT_EQ(miso, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, image[0x0FFFFE], image[0x0FFFFF], image[0], image[1]}));
}

// The 4 MiB parts take the layout's settings subsector (page 24976) modulo
// their size: a subsector in the middle of the chip.
TEST(FlashChip, WrapsAnEraseBeyondTheEndOfThePart) {
    Rig rig("N25Q032", Bytes(4 * MiB, 0x00));
    rig.erase_subsector(24976);
    // Page 24976 starts at 0x619000; less the 4 MiB of the part (0x400000) that is 0x219000. The
    // second count shows that nothing else was erased.
    EXPECT_EQ(count_of(0xFF, rig.chip.image().bytes(), 0x219000, 0x21A000), 4 * KiB);
    EXPECT_EQ(count_of(0xFF, rig.chip.image().bytes(), 0, 4 * MiB), 4 * KiB);
}

TEST(FlashChip, ReachesOnlyTheFirst16MiBOfA32MiBN25Q) {
    Bytes image(32 * MiB, 0x11);
    std::fill(image.begin() + 16 * MiB, image.end(), 0x22);
    Rig rig("N25Q256", image);
    EXPECT_EQ(rig.chip.image().size(), 32 * MiB);
    // The read crosses the 16 MiB mark and goes on at address 0. Had it continued upwards, the
    // last two bytes would be 0x22.
    EXPECT_EQ(rig.read(0xFFFFFE, 4), Bytes(4, 0x11));

    rig.send({0x06});
    rig.send(command(0xD8, 0xFF0000));
    EXPECT_EQ(rig.at(0xFF0000), 0xFF);
    EXPECT_EQ(rig.at(16 * MiB + 0xFF0000), 0x22);
    EXPECT_EQ(count_of(0x22, rig.chip.image().bytes(), 16 * MiB, 32 * MiB), 16 * MiB);
}

// --- SST auto-address-increment programming ----------------------------------

TEST(FlashChip, SstProgramsTheProgrammersAutoAddressIncrementSequence) {
    // Data bytes in each 0xAD transaction after the first one (address and
    // two bytes), as the programmer splits a write of `count` bytes.
    struct Case {
        size_t count;
        std::vector<size_t> continuing;
    };
    // A write of 600 bytes is 2 + 254 + 256 + 88. The second transaction fills up the first 256
    // bytes, and a count that is a multiple of 256 ends with a lone 0xAD without data.
    const Case cases[] = {
        {2, {0}},
        {3, {1}},
        {255, {253}},
        {256, {254, 0}},
        {300, {254, 44}},
        {600, {254, 256, 88}},
        {1024, {254, 256, 256, 256, 0}},
        {1025, {254, 256, 256, 256, 1}},
    };
    const uint32_t start = 2048 * kPage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        size_t sent = 2;
        for (size_t n : c.continuing) sent += n;
        // Checks the table row itself: the two bytes of the first transaction and the continuing
        // ones must add up to the count.
        ASSERT_EQ(sent, c.count);
        const Bytes data = pattern(c.count, 5);

        Rig rig("SST25VF080B");
        rig.unlock_sst();
        rig.send({0x06});
        EXPECT_EQ(rig.status(), 0x02);
        rig.send(command(0xAD, start, {data[0], data[1]}));
        EXPECT_EQ(rig.status() & 0x1F, 0x02);  // what the programmer's write check wants
        size_t offset = 2;
        for (size_t n : c.continuing) {
            // A continuing transaction has no address; the part goes on after the last byte it
            // programmed. One with no data must change nothing, and an odd count ends with a
            // single byte.
            Bytes mosi{0xAD};
            mosi.insert(mosi.end(), data.begin() + offset, data.begin() + offset + n);
            rig.send(mosi);
            offset += n;
        }
        // Ends the mode and clears the latch. Without it the part would not answer the read that
        // follows.
        rig.send({0x04});
        EXPECT_EQ(rig.status(), 0x00);
        EXPECT_EQ(rig.read(start, c.count), data);
        EXPECT_EQ(rig.at(start + c.count), 0xFF);
        EXPECT_EQ(rig.at(start - 1), 0xFF);
    }
}

TEST(FlashChip, SstDropsAnAutoAddressIncrementTransactionWhileBusy) {
    FlashChip chip(with_timing("SST25VF080B", kQuick), {});
    chip.set_status_register(0x00);
    chip.transact({0x06}, 0);
    chip.transact(command(0xAD, 0x1000, {0x01, 0x02}), 100);  // busy until 110
    // Sent while busy, so it is dropped and the address does not move: 0x05 and 0x06 end up
    // directly behind 0x01 and 0x02. At 110 the busy time is over, and the next transaction is
    // taken.
    chip.transact({0xAD, 0x03, 0x04}, 105);
    chip.transact({0xAD, 0x05, 0x06}, 110);
    chip.transact({0x04}, 120);
    EXPECT_EQ(chip.transact(command(0x03, 0x1000, Bytes(5, 0x00)), 130),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x05, 0x06, 0xFF}));
}

TEST(FlashChip, SstAcceptsOnlyAutoAddressIncrementAndWriteDisableInThatMode) {
    const Bytes image = pattern(1 * MiB);
    Rig rig("SST25VF080B", image);
    rig.unlock_sst();
    rig.send({0x06});
    rig.send(command(0xAD, 0x1000, {0x00, 0x00}));
    EXPECT_EQ(rig.send(command(0x03, 0x2000, {0x00})), Bytes(5, 0xFF));
    // No write enable is needed to make this a fair attempt, since the latch is still set in this
    // mode. The pattern holds no 0xFF, so an erase would show.
    rig.send(command(0x20, 0x2000));
    EXPECT_NE(rig.at(0x2000), 0xFF);
    rig.send({0x04});
    EXPECT_EQ(rig.status(), 0x00);

    // A further 0xAD without a new write enable does not resume the mode.
    rig.send({0xAD, 0x00, 0x00});
    EXPECT_EQ(rig.read(0x1002, 2), (Bytes{image[0x1002], image[0x1003]}));
}

// Each part programs only in its own style: the SST25 parts up to the
// SST25VF032B by auto-address-increment, the SST25VF064C, the SST26 and
// the other families page by page.
TEST(FlashChip, ProgramsOnlyInThePartsOwnStyle) {
    struct Case {
        const char* chip;
        std::vector<Bytes> unlock;
        bool pages, aai;
    };
    const std::vector<Bytes> sst_unlock{{0x06}, {0x80}, {0x50}, {0x01, 0x00}};
    const Case cases[] = {
        {"SST25VF016B", sst_unlock, false, true},
        {"SST25VF032B", sst_unlock, false, true},
        {"SST25VF064C", sst_unlock, true, false},
        {"SST26VF016B", {{0x06}, {0x98}}, true, false},
        {"W25Q128", {}, true, false},
        {"IS25LP064", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        Rig rig(c.chip);
        for (const Bytes& mosi : c.unlock) rig.send(mosi);
        rig.program_page(16, {0x11, 0x22});
        EXPECT_EQ(rig.read(16 * kPage, 2), c.pages ? (Bytes{0x11, 0x22}) : (Bytes{0xFF, 0xFF}));
        rig.send({0x06});
        rig.send(command(0xAD, 32 * kPage, {0x33, 0x44}));
        rig.send({0xAD, 0x55, 0x66});
        // Leaves the mode on the parts that have it. On the others 0xAD is not taken and the latch
        // is still set, so this is also what brings the final status to zero for both kinds.
        rig.send({0x04});
        EXPECT_EQ(rig.read(32 * kPage, 4), c.aai ? (Bytes{0x33, 0x44, 0x55, 0x66}) : Bytes(4, 0xFF));
        EXPECT_EQ(rig.status() & 0x03, 0x00);
    }
}

// An SST26VF016B answers as an SST25VF016B but keeps its protection in a
// block register: every block locked at power-up, the status write leaves
// it so, only a write-enabled global unlock (0x98) clears it.
TEST(FlashChip, Sst26StaysLockedThroughTheSst25Unlock) {
    Rig rig("SST26VF016B", Bytes(2 * MiB, 0x00));
    EXPECT_EQ(rig.status(), 0x00);
    rig.unlock_sst();
    EXPECT_EQ(rig.status(), 0x00);
    rig.send({0x06});
    rig.send(command(0xD8, 2048 * kPage));
    // The refused erase has used up the latch, so each further attempt needs its own write enable.
    EXPECT_EQ(rig.status(), 0x00);
    rig.erase_subsector(2048);
    rig.program_page(3000, {0x00});
    EXPECT_FALSE(rig.chip.modified());

    // The latch is clear at this point, so the first 0x98 has no effect and the whole 2 MiB stay
    // locked. The same command after 0x06 empties the range.
    rig.send({0x98});
    EXPECT_EQ(rig.chip.protected_range(), (FlashChip::Range{0, 2 * MiB}));
    rig.send({0x06});
    rig.send({0x98});
    EXPECT_EQ(rig.status(), 0x00);
    EXPECT_EQ(rig.chip.protected_range(), FlashChip::Range{});
    rig.send({0x06});
    rig.send(command(0xD8, 2048 * kPage));
    EXPECT_EQ(rig.at(2048 * kPage), 0xFF);
}

TEST(FlashChip, SstWritesTheStatusAfterWriteEnableOrRightAfterEnableWriteStatus) {
    struct Case {
        std::vector<Bytes> sequence;
        uint8_t status;
    };
    const Case cases[] = {
        {{{0x50}, {0x01, 0x00}}, 0x00},
        {{{0x06}, {0x01, 0x00}}, 0x00},
        {{{0x06}, {0x80}, {0x50}, {0x01, 0x00}}, 0x00},
        {{{0x01, 0x00}}, 0x1C},
        {{{0x50}, {0x05, 0x00}, {0x01, 0x00}}, 0x1C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.sequence.size() << " transactions, first " << std::hex << int(c.sequence[0][0]));
        Rig rig("SST25VF032B");
        // This read comes before the sequence, so it cannot stand between 0x50 and 0x01. In the
        // last row a read does, and the permission is lost.
        EXPECT_EQ(rig.status(), 0x1C);  // power-up: every block protected
        for (const Bytes& mosi : c.sequence) rig.send(mosi);
        EXPECT_EQ(rig.status(), c.status);
    }
}

// --- block protection ------------------------------------------------------

struct ProtectCase {
    const char* chip;
    uint8_t status;
    uint8_t function;
    uint8_t status_2;
    // A half-open range: `end` is the first byte that is free again, and equal bounds of 0 mean
    // that nothing is protected.
    uint32_t begin, end;  // the protected bytes, as the part's datasheet table gives them
};

TEST(FlashChip, ProtectsWhatEachDatasheetTableSays) {
    // For the W25Q128, 0x14 holds level 5 in bits 2 to 4. Level 1 covers 256 KiB and each level
    // doubles it, so level 5 covers 256 KiB x 16 = 4 MiB at the top. Adding 0x20 moves the range
    // to the bottom, which gives 0x34, and 0x40 in the second status register turns it into its
    // complement, 4 to 16 MiB.
    const ProtectCase cases[] = {
        // clang-format off
        // The programmer's lock values.
        {"W25Q128",     0x34, 0x00, 0x00, 0,                 4 * MiB},
        {"W25Q64",      0x34, 0x00, 0x00, 0,                 2 * MiB},
        {"W25Q16",      0x34, 0x00, 0x00, 0,                 1 * MiB},
        {"W25Q80",      0x34, 0x00, 0x00, 0,                 1 * MiB},
        {"N25Q032",     0x3C, 0x00, 0x00, 0,                 4 * MiB},
        {"N25Q064",     0x3C, 0x00, 0x00, 0,                 4 * MiB},
        {"N25Q128",     0x3C, 0x00, 0x00, 0,                 4 * MiB},
        {"N25Q256",     0x3C, 0x00, 0x00, 0,                 4 * MiB},
        {"IS25LP128",   0x1C, 0x02, 0x00, 0,                 4 * MiB},
        {"IS25WP064",   0x1C, 0x02, 0x00, 0,                 4 * MiB},
        // Winbond: TB, SEC and CMP.
        {"W25Q128",     0x14, 0x00, 0x00, 12 * MiB,          16 * MiB},
        {"W25Q128",     0x04, 0x00, 0x00, 16 * MiB - 256 * KiB, 16 * MiB},
        {"W25Q128",     0x1C, 0x00, 0x00, 0,                 16 * MiB},
        {"W25Q128",     0xB4, 0x00, 0x00, 0,                 4 * MiB},   // SRP0 changes nothing
        {"W25Q128",     0x64, 0x00, 0x00, 0,                 4 * KiB},
        {"W25Q128",     0x54, 0x00, 0x00, 16 * MiB - 32 * KiB, 16 * MiB},
        {"W25Q128",     0x58, 0x00, 0x00, 0,                 16 * MiB},
        {"W25Q128",     0x34, 0x00, 0x40, 4 * MiB,           16 * MiB},
        {"W25Q128",     0x00, 0x00, 0x40, 0,                 16 * MiB},
        {"W25Q128",     0x1C, 0x00, 0x40, 0,                 0},
        {"W25Q16",      0x04, 0x00, 0x00, 2 * MiB - 64 * KiB, 2 * MiB},
        {"W25X40",      0x24, 0x00, 0x00, 0,                 64 * KiB},
        {"W25X40",      0x1C, 0x00, 0x40, 0,                 512 * KiB},  // no CMP
        {"W25X40",      0x00, 0x00, 0x00, 0,                 0},
        // Micron: BP3 is bit 6.
        {"N25Q128",     0x1C, 0x00, 0x00, 12 * MiB,          16 * MiB},
        {"N25Q128",     0x40, 0x00, 0x00, 8 * MiB,           16 * MiB},
        {"N25Q128",     0x7C, 0x00, 0x00, 0,                 16 * MiB},
        {"N25Q128",     0xBC, 0x00, 0x00, 0,                 4 * MiB},
        {"N25Q256",     0x64, 0x00, 0x00, 0,                 16 * MiB},
        // ISSI: BP3 is bit 5, the bottom comes from TBS, QE changes nothing.
        {"IS25LP128",   0x1C, 0x00, 0x00, 12 * MiB,          16 * MiB},
        {"IS25LP128",   0x5C, 0x02, 0x00, 0,                 4 * MiB},
        {"IS25LP128",   0x3C, 0x02, 0x00, 0,                 16 * MiB},
        {"IS25LP128",   0x00, 0x02, 0x00, 0,                 0},
        // SST25: always from the top.
        {"SST25VF080B", 0x04, 0x00, 0x00, 1 * MiB - 64 * KiB, 1 * MiB},
        {"SST25VF080B", 0x1C, 0x00, 0x00, 0,                 1 * MiB},
        {"SST25VF080B", 0x00, 0x00, 0x00, 0,                 0},
        {"SST25VF064C", 0x1C, 0x00, 0x00, 4 * MiB,           8 * MiB},
        {"SST25VF064C", 0x3C, 0x00, 0x00, 0,                 8 * MiB},
        // SST26: the status bits protect nothing, the block register all.
        {"SST26VF016B", 0x00, 0x00, 0x00, 0,                 2 * MiB},
        {"SST26VF016B", 0x1C, 0x00, 0x00, 0,                 2 * MiB},
        // clang-format on
    };
    for (const ProtectCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.chip << " status " << std::hex << int(c.status) << " function "
                                          << int(c.function) << " status 2 " << int(c.status_2));
        FlashChip chip(*find_chip(c.chip), {});
        // The setters put the registers in place without a latch or busy time, so combinations can
        // be tried that the programmer does not send.
        chip.set_status_register(c.status);
        chip.set_function_register(c.function);
        chip.set_status_register_2(c.status_2);
        const FlashChip::Range range = chip.protected_range();
        EXPECT_EQ(range.begin, c.begin);
        EXPECT_EQ(range.end, c.end);
    }
}

TEST(FlashChip, PowersUpWithTheDatasheetsProtection) {
    // Borrows the row type of the test above; the function and second status columns are not
    // looked at here.
    const ProtectCase cases[] = {
        {"W25Q128", 0x00, 0x00, 0x00, 0, 0},           {"SST25VF040B", 0x1C, 0x00, 0x00, 0, 512 * KiB},
        {"SST25VF032B", 0x1C, 0x00, 0x00, 0, 4 * MiB}, {"SST25VF064C", 0x3C, 0x00, 0x00, 0, 8 * MiB},
        {"SST26VF016B", 0x00, 0x00, 0x00, 0, 2 * MiB},
    };
    for (const ProtectCase& c : cases) {
        SCOPED_TRACE(c.chip);
        Rig rig(c.chip);
        EXPECT_EQ(rig.status(), c.status);
        EXPECT_EQ(rig.chip.protected_range(), (FlashChip::Range{c.begin, c.end}));
    }
}

// After the programmer's lock, a program or erase that touches the protected
// range is dropped silently: the latch clears, the part does not turn busy.
TEST(FlashChip, DropsWritesIntoTheProtectedRangeAfterTheProgrammersLock) {
    struct Case {
        const char* chip;
        std::vector<Bytes> lock;
        // Page 16384 x 256 bytes is 4 MiB, which is also the end expected for the protected range.
        uint32_t first_free;  // first page above the protected range
    };
    const Case cases[] = {
        {"N25Q128", {{0x06}, {0x01, 0x3C}}, 16384},
        {"W25Q16", {{0x06}, {0x01, 0x34}}, 4096},
        {"W25Q64", {{0x06}, {0x01, 0x34}}, 8192},
        {"W25Q128", {{0x06}, {0x01, 0x34}}, 16384},
        {"IS25LP064", {{0x06}, {0x42, 0x02}, {0x06}, {0x01, 0x1C}}, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        Rig rig(c.chip);
        const uint32_t below = c.first_free - 1;
        const uint32_t below_address = below * kPage;
        const uint32_t free_address = c.first_free * kPage;
        // Both pages get a zero before the lock, so that a later erase can be seen: the one below
        // must keep it, the free one must lose it.
        rig.program_page(below, {0x00});
        rig.program_page(c.first_free, {0x00});
        for (const Bytes& mosi : c.lock) rig.send(mosi);
        EXPECT_EQ(rig.chip.protected_range(), (FlashChip::Range{0, free_address}));

        rig.erase_subsector(below);
        EXPECT_EQ(rig.status() & 0x03, 0x00);
        rig.send({0x06});
        rig.send(command(0xD8, below_address));
        // Would clear the second byte if it were let through. The read below finds 0x00 and 0xFF,
        // so neither the two erases nor this program had any effect.
        rig.program_page(below, {0xFF, 0x00});
        EXPECT_EQ(rig.read(below_address, 2), (Bytes{0x00, 0xFF}));
        EXPECT_EQ(rig.status() & 0x03, 0x00);

        rig.erase_subsector(c.first_free);
        EXPECT_EQ(rig.at(free_address), 0xFF);
        rig.program_page(c.first_free, {0x12});
        EXPECT_EQ(rig.at(free_address), 0x12);

        rig.send({0x06});
        // On the ISSI part the function register still holds 0x02, but with the level bits at zero
        // the range is empty all the same.
        rig.send({0x01, 0x00});
        EXPECT_EQ(rig.chip.protected_range(), FlashChip::Range{});
        rig.erase_subsector(below);
        EXPECT_EQ(rig.at(below_address), 0xFF);
    }
}

// The ranges are whole blocks: an erase or page whose start is free but
// which reaches into the range is dropped as well.
TEST(FlashChip, DropsAnEraseThatOverlapsTheProtectedRange) {
    Rig rig("W25Q128", Bytes(16 * MiB, 0x00));
    rig.chip.set_status_register(0x64);  // SEC, TB, level 1: the lowest 4 KiB
    rig.send({0x06});
    // The address 0x8000 is free, but the block erased for it runs from 0 to 0xFFFF and so
    // includes the protected first 4 KiB. The subsector at 0x1000 only borders on them and is
    // erased.
    rig.send(command(0xD8, 0x8000));
    EXPECT_EQ(rig.at(0x8000), 0x00);
    rig.send({0x06});
    rig.send(command(0x20, 0x1000));
    EXPECT_EQ(rig.at(0x1000), 0xFF);
    EXPECT_EQ(rig.at(0x0FFF), 0x00);
}

TEST(FlashChip, SstRefusesEveryWriteUntilUnlocked) {
    Rig rig("SST25VF080B", Bytes(1 * MiB, 0x00));
    rig.send({0x06});
    rig.send(command(0xD8, 2048 * kPage));
    // The protection bits without 0x02: the refused erase has cleared the latch.
    EXPECT_EQ(rig.status(), 0x1C);
    rig.send({0x06});
    rig.send(command(0xAD, 3000 * kPage, {0x00, 0x00}));
    // The refused first transaction has not started the mode, so this one, without an address, has
    // nowhere to continue.
    rig.send({0xAD, 0x00, 0x00});
    EXPECT_EQ(rig.status(), 0x1C);
    EXPECT_FALSE(rig.chip.modified());

    rig.unlock_sst();
    rig.send({0x06});
    rig.send(command(0xD8, 0));
    EXPECT_EQ(rig.at(0), 0xFF);
    EXPECT_EQ(rig.at(64 * KiB), 0x00);
}

// --- ISSI function register --------------------------------------------------

TEST(FlashChip, IssiFunctionRegisterBitsAreOnlyEverSet) {
    Rig rig("IS25WP128");
    const auto write_function = [&](uint8_t value) {
        rig.send({0x06});
        rig.send({0x42, value});
        return rig.send({0x48, 0x00}).at(1);
    };
    EXPECT_EQ(write_function(0x02), 0x02);
    // New bits are added to those already set, 0x02 | 0x08 = 0x0A, and the write of zero that
    // follows takes none away.
    EXPECT_EQ(write_function(0x08), 0x0A);
    EXPECT_EQ(write_function(0x00), 0x0A);
    EXPECT_EQ(rig.chip.function_register(), 0x0A);
    EXPECT_EQ(rig.status(), 0x00);
}

TEST(FlashChip, OnlyIssiHasAFunctionRegister) {
    Rig rig("W25Q128");
    rig.send({0x06});
    rig.send({0x42, 0x02});
    EXPECT_EQ(rig.chip.function_register(), 0x00);
    // The latch is still set, which shows that the command was ignored altogether; a write that
    // had been carried out would have cleared it.
    EXPECT_EQ(rig.status(), 0x02);
}

// The misbehaviours the fault sweep injects hit the chosen occurrence only:
// of three like operations, the second misbehaves.
TEST(FlashChip, MisbehavesAtTheChosenOccurrenceOnly) {
    struct Case {
        const char* name;
        // One number for each misbehaviour, in the order of the table rows: ignored latch,
        // program, erase, and stuck busy. It is the occurrence to hit, counted from 1, and 0 means
        // none.
        FlashFaults faults;
        Bytes image;                             // empty: erased
        std::function<bool(Rig&, uint32_t)> op;  // the k-th operation (0-based); true when it took effect
    };
    const Case cases[] = {
        {"latch_ignored",
         {2, 0, 0, 0},
         {},
         [](Rig& r, uint32_t) {
             r.send({0x06});
             const bool set = r.status() & 0x02;
             // Clears the latch again, so that the next round cannot mistake an old one for its
             // own.
             r.send({0x04});
             return set;
         }},
        {"program_ignored",
         {0, 2, 0, 0},
         {},
         [](Rig& r, uint32_t k) {
             r.program_page(k, pattern(kPage));
             // A whole second of extra time, so a missing result cannot be put down to a program
             // that is still running.
             r.now += 1000000;
             return r.read(k * kPage, kPage) == pattern(kPage);
         }},
        {"erase_ignored",
         {0, 0, 2, 0},
         Bytes(16 * MiB, 0x00),
         [](Rig& r, uint32_t k) {
             // The k-th subsector starts at page k x 16, which is the address k x 4 KiB checked
             // below.
             r.erase_subsector(k * 16);
             r.now += 1000000;
             return r.at(k * 4 * KiB) == 0xFF;
         }},
        {"stuck_busy",
         {0, 0, 0, 2},
         {},
         [](Rig& r, uint32_t k) {
             r.program_page(k, pattern(kPage));
             r.now += 1000000;
             return (r.status() & 0x01) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("W25Q128", c.image);
        rig.chip.set_faults(c.faults);
        EXPECT_TRUE(c.op(rig, 0));
        // The index counts from 0 and the fault from 1, so index 1 is the second occurrence.
        EXPECT_FALSE(c.op(rig, 1));
        // A part that is stuck stays busy and would ignore a third operation, so the recovery is
        // checked for the other faults alone.
        if (!c.faults.stuck_busy) {
            EXPECT_TRUE(c.op(rig, 2));
        }
    }
}

}  // namespace
}  // namespace sim
