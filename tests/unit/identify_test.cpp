// Flash identification through the simulated flash answering the JEDEC ID.
#include <gtest/gtest.h>

#include "tests/support/headstage.h"
#include "zarvik/flash_identify.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_status.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {

struct Known {
    const char* chip;
    FlashFamily family;
    uint32_t pages;
    uint32_t sector_erase;
    const char* maker;  // as the success line names it
};

class Identify : public testing_support::Headstage, public ::testing::WithParamInterface<Known> {};

TEST_P(Identify, EveryKnownChipGivesItsGeometry) {
    const Known& k = GetParam();
    start(std::string("flash ") + k.chip + "\n", false);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Spi_Identify(1), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(FlashType, k.family);
    EXPECT_EQ(Pages, k.pages);
    EXPECT_EQ(PageSize, 256u);
    EXPECT_EQ(SectorErase, k.sector_erase);
    char line[160];
    std::snprintf(line, sizeof line, "Found %s Flash (Pages=%u, Page Size=256 bytes, %u bits).\n", k.maker, k.pages,
                  k.pages * 256 * 8);
    EXPECT_EQ(out, line);
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, Identify,
    ::testing::Values(
        Known{"N25Q032", FLASH_N25Q, 16384, 3, "Numonyx/Micron"},
        Known{"N25Q064", FLASH_N25Q, 32768, 3, "Numonyx/Micron"},
        Known{"N25Q128", FLASH_N25Q, 65536, 3, "Numonyx/Micron"},
        Known{"N25Q256", FLASH_N25Q, 131072, 3, "Numonyx/Micron"},
        // the 1.8 V parts, memory type 0xBB
        Known{"N25Q032A11", FLASH_N25Q, 16384, 3, "Numonyx/Micron"},
        Known{"N25Q064A11", FLASH_N25Q, 32768, 3, "Numonyx/Micron"},
        Known{"N25Q128A11", FLASH_N25Q, 65536, 3, "Numonyx/Micron"},
        Known{"N25Q256A11", FLASH_N25Q, 131072, 3, "Numonyx/Micron"},
        Known{"IS25LP064", FLASH_ISSI, 32768, 3000, "ISSI"}, Known{"IS25LP128", FLASH_ISSI, 65536, 3000, "ISSI"},
        Known{"IS25WP064", FLASH_ISSI, 32768, 3, "ISSI"}, Known{"IS25WP128", FLASH_ISSI, 65536, 3, "ISSI"},
        Known{"SST25VF040B", FLASH_SST, 2048, 0, "SST"}, Known{"SST25VF080B", FLASH_SST, 4096, 0, "SST"},
        Known{"SST25VF016B", FLASH_SST, 8192, 0, "SST"}, Known{"SST25VF032B", FLASH_SST, 16384, 0, "SST"},
        Known{"SST25VF064C", FLASH_SST, 32768, 0, "SST"},
        // The SST rows ignore the memory type: the SST26VF016B passes for an SST25VF016B.
        Known{"SST26VF016B", FLASH_SST, 8192, 0, "SST"}, Known{"W25X40", FLASH_W25X, 2048, 1, "Winbond"},
        Known{"W25Q80", FLASH_W25Q, 4096, 1, "Winbond"}, Known{"W25Q16", FLASH_W25Q, 8192, 1, "Winbond"},
        Known{"W25Q64", FLASH_W25Q, 32768, 3, "Winbond"}, Known{"W25Q128", FLASH_W25Q, 65536, 3, "Winbond"}),
    [](const auto& info) { return std::string(info.param.chip); });

struct Other {
    const char* jedec;
    const char* message;  // printed whatever the verbose flag
    int result;
    uint32_t pages;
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
        if (!o.result) {
            EXPECT_EQ(FlashType, FLASH_NONE);
        }
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, IdentifyOther,
    ::testing::Values(
        Other{"ef 40 16", "Unknown Winbond W25Q Flash Size (0x16)\n", 0, 0},
        Other{"ff ff ff", "Uknown Flash Manufacturer (0xff)\n", 0, 0},
        Other{"00 00 00", "Uknown Flash Manufacturer (0x00)\n", 0, 0},
        Other{"20 ba 15", "Unknown Numonyx/Micron N25Q Flash Size (0x15)\n", 0, 0},
        Other{"20 bb 1a", "Unknown Numonyx/Micron N25Q Flash Size (0x1a)\n", 0, 0},
        Other{"20 bc 18", "Unknown Numonyx/Micron Flash Type (0xbc)\n", 0, 0},
        Other{"9d 50 17", "Unknown ISSI Flash Type (0x50)\n", 0, 0},
        Other{"9d 60 16", "Unknown ISSI IS25LP Flash Size (0x16)\n", 0, 0},
        Other{"9d 70 19", "Unknown ISSI IS25WP Flash Size (0x19)\n", 0, 0},
        Other{"bf 25 8c", "Unknown SST Flash Size (0x8c)\n", 0, 0},
        Other{"ef 20 18", "Unknown Winbond Flash Type (0x20)\n", 0, 0},
        Other{"ef 30 14", "Unknown Winbond W25X Flash Size (0x14)\n", 0, 0},
        // SST ignores the memory-type byte; Winbond's W25X line reports its size in bits.
        Other{"bf 00 4b", "Found SST Flash (Pages=32768, Page Size=256 bytes, 67108864 bits).\n", 1, 32768},
        Other{"ef 30 13", "Found Winbond Flash (Pages=2048, Page Size=256 bytes, 4194304 bits).\n", 1, 2048}));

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
