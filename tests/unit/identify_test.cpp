// Flash identification through the simulated flash answering the JEDEC ID.
#include <gtest/gtest.h>

#include "sim/chip_catalogue.h"
#include "tests/support/headstage.h"
#include "zarvik/flash_identify.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_status.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {

// What the programmer must make of a family of the simulator's catalogue:
// its code and the maker its success line names. Written out here, apart
// from the chip table, so that the table is checked against it.
struct Expected {
    FlashFamily family;
    const char* maker;
};

Expected expected(sim::Family family) {
    switch (family) {
    case sim::Family::SST:
        return {FLASH_SST, "SST"};
    case sim::Family::ISSI:
        return {FLASH_ISSI, "ISSI"};
    case sim::Family::N25Q:
        return {FLASH_N25Q, "Numonyx/Micron"};
    case sim::Family::W25Q:
        return {FLASH_W25Q, "Winbond"};
    case sim::Family::W25X:
        return {FLASH_W25X, "Winbond"};
    }
    return {FLASH_NONE, ""};
}

class Identify : public testing_support::Headstage, public ::testing::WithParamInterface<sim::ChipModel> {};

// Every part that the simulator carries is one that the programmer knows:
// its size in pages, its family and its maker's line.
TEST_P(Identify, EveryCatalogueChipGivesItsGeometry) {
    const sim::ChipModel& chip = GetParam();
    const Expected e = expected(chip.family);
    start("flash " + chip.name + "\n", false);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Spi_Identify(1), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(FlashType, e.family);
    EXPECT_EQ(Pages, chip.size_bytes / 256);
    EXPECT_EQ(PageSize, 256u);
    char line[160];
    std::snprintf(line, sizeof line, "Found %s Flash (Pages=%u, Page Size=256 bytes, %u bits).\n", e.maker,
                  chip.size_bytes / 256, chip.size_bytes * 8);
    EXPECT_EQ(out, line);
}

INSTANTIATE_TEST_SUITE_P(Zarvik, Identify, ::testing::ValuesIn(sim::chip_catalogue()),
                         [](const auto& info) { return info.param.name; });

struct Other {
    const char* jedec;
    const char* message;  // printed whatever the verbose flag
    int result;
    uint32_t pages;
    uint32_t sector_erase;
};

class IdentifyOther : public testing_support::Headstage, public ::testing::WithParamInterface<Other> {};

TEST_P(IdentifyOther, UnknownIdsAreRejectedByTheFirstByteThatMatchesNothing) {
    const Other& o = GetParam();
    for (uint8_t verbose : {0, 1}) {
        start(std::string("jedec ") + o.jedec + "\n", false);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Spi_Identify(verbose), o.result);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, o.result && !verbose ? "" : o.message) << "verbose " << int(verbose);
        EXPECT_EQ(Pages, o.pages);
        EXPECT_EQ(SectorErase, o.sector_erase);
        if (!o.result) {
            EXPECT_EQ(FlashType, FLASH_NONE);
        }
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, IdentifyOther,
    ::testing::Values(
        // The table's own irregular points, with the IDs of real parts that it does not take (W25Q32, N25Q016)
        // and of none at all (a silent bus).
        Other{"ef 40 16", "Unknown Winbond W25Q Flash Size (0x16)\n", 0, 0, 0},
        Other{"ff ff ff", "Uknown Flash Manufacturer (0xff)\n", 0, 0, 0},
        Other{"20 ba 15", "Unknown Numonyx/Micron N25Q Flash Size (0x15)\n", 0, 0, 0},
        Other{"20 bc 18", "Unknown Numonyx/Micron Flash Type (0xbc)\n", 0, 0, 0},
        // Bytes that no flash uses in that place: 0x00 and 0x7E are no JEDEC maker codes (even parity), a
        // capacity byte of 0x00 or 0x7E would mean 1 byte or 2^126 bytes, and no maker here has a memory type 0x7E.
        Other{"00 00 00", "Uknown Flash Manufacturer (0x00)\n", 0, 0, 0},
        Other{"7e 40 18", "Uknown Flash Manufacturer (0x7e)\n", 0, 0, 0},
        Other{"20 bb 7e", "Unknown Numonyx/Micron N25Q Flash Size (0x7e)\n", 0, 0, 0},
        Other{"9d 7e 17", "Unknown ISSI Flash Type (0x7e)\n", 0, 0, 0},
        Other{"9d 60 7e", "Unknown ISSI IS25LP Flash Size (0x7e)\n", 0, 0, 0},
        Other{"9d 70 00", "Unknown ISSI IS25WP Flash Size (0x00)\n", 0, 0, 0},
        Other{"bf 25 7e", "Unknown SST Flash Size (0x7e)\n", 0, 0, 0},
        Other{"ef 7e 18", "Unknown Winbond Flash Type (0x7e)\n", 0, 0, 0},
        Other{"ef 30 7e", "Unknown Winbond W25X Flash Size (0x7e)\n", 0, 0, 0},
        // SST ignores the memory-type byte and sets no erase polls; the IS25LP parts wait 3000 polls, the
        // IS25WP 3, the W25Q parts up to 2 MiB one.
        Other{"bf 00 4b", "Found SST Flash (Pages=32768, Page Size=256 bytes, 67108864 bits).\n", 1, 32768, 0},
        Other{"ef 30 13", "Found Winbond Flash (Pages=2048, Page Size=256 bytes, 4194304 bits).\n", 1, 2048, 1},
        Other{"9d 60 18", "Found ISSI Flash (Pages=65536, Page Size=256 bytes, 134217728 bits).\n", 1, 65536, 3000},
        Other{"9d 70 17", "Found ISSI Flash (Pages=32768, Page Size=256 bytes, 67108864 bits).\n", 1, 32768, 3},
        Other{"20 bb 19", "Found Numonyx/Micron Flash (Pages=131072, Page Size=256 bytes, 268435456 bits).\n", 1,
              131072, 3},
        Other{"ef 40 15", "Found Winbond Flash (Pages=8192, Page Size=256 bytes, 16777216 bits).\n", 1, 8192, 1},
        Other{"ef 40 17", "Found Winbond Flash (Pages=32768, Page Size=256 bytes, 67108864 bits).\n", 1, 32768, 3}));

class StatusTests : public testing_support::Headstage {};

TEST_F(StatusTests, ReadyAndWriteEnabledFollowTheStatusRegisterByFamily) {
    struct Row {
        const char* chip;
        uint8_t status;  // stored bits, plus WEL set through a write enable when bit 1 is wanted
        uint8_t ready, write_enabled;
    };
    // Bit 2 set: SST and W25X demand clear block-protect bits for a write, the others do not.
    const Row rows[] = {
        {"SST25VF016B", 0x04, 1, 0}, {"W25X40", 0x04, 1, 0},  {"IS25LP128", 0x04, 1, 1},   {"N25Q128", 0x04, 1, 1},
        {"W25Q128", 0x04, 1, 1},     {"W25Q128", 0x00, 1, 1}, {"SST25VF016B", 0x00, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.chip);
        start(std::string("flash ") + r.chip + "\n");
        device().flash().set_status_register(r.status);
        const uint8_t wren[1] = {0x06};
        spi_send(wren, 1);
        EXPECT_EQ(Spi_Check(1), r.ready);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Spi_Write_Check(1), r.write_enabled);
        std::string out = testing::internal::GetCapturedStdout();
        if (!r.write_enabled) {
            EXPECT_EQ(out,
                      "Error: SPI Write Check Status Register [0x06] mismatch (Wrong device or device not ready)..\n");
        }
        TearDown();
    }
}

TEST_F(StatusTests, BusyFlashIsNotReadyAndSaysSoOnlyWhenVerbose) {
    start("flash W25Q128\ntiming page_program_us never\n");
    const uint8_t wren[1] = {0x06};
    spi_send(wren, 1);
    std::vector<uint8_t> program = {0x02, 0x00, 0x40, 0x00, 0x12};
    spi_send(program.data(), uint32_t(program.size()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Spi_Check(0), 0);
    EXPECT_EQ(Spi_Check(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: SPI Status Register [0x03] mismatch (Wrong device or device not ready)..\n");
}

TEST(SetCommandRW, LaysOutOpcodeAndThreeAddressBytes) {
    uint8_t buf[6] = {9, 9, 9, 9, 0xAB, 0xCD};
    Spi_SetCommandRW(0x03, buf, 65536);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), (std::vector<uint8_t>{0x03, 0x01, 0x00, 0x00, 0xAB, 0xCD}));
    Spi_SetCommandRW(0x03, buf, 256);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0x03, 0x00, 0x01, 0x00}));
    Spi_SetCommandRW(0xD8, buf, 0x123456);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0xD8, 0x12, 0x34, 0x56}));
}

}  // namespace
