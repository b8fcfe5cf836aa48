// zarvik -p on flashes whose busy times vary page by page up to the
// datasheet's maximum, and where one page takes far longer than the others,
// with the link's timing model on: the run's lines, status and flash are the
// same on either schedule (the suite runs in both), and a page that outlasts
// the ready poll fails the run there. The slow pages keep clear of the poll's
// end, where the schedules' limits differ by a few round trips (42.5 ms here
// against 46.2 ms).
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/sim_dir.h"
#include "tools/bitgen.h"

using testing_support::SimDir;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kSize = 40000;  // 157 pages, the last partial
constexpr size_t kAt = size_t(16384) * 256;

struct Part {
    const char* chip;
    const char* found;
    const char* locked;  // flash.regs after the lock
};

const Part kParts[] = {
    {"W25Q128", "Found Winbond Flash (Pages=65536, Page Size=256 bytes, 134217728 bits).\n", "status 34\nfunction 0\n"},
    {"N25Q128", "Found Numonyx/Micron Flash (Pages=65536, Page Size=256 bytes, 134217728 bits).\n",
     "status 3c\nfunction 0\n"},
    {"IS25LP128", "Found ISSI Flash (Pages=65536, Page Size=256 bytes, 134217728 bits).\n", "status 1c\nfunction 2\n"},
};

struct Timing {
    const char* name;
    std::string settings;
    std::string programmed;  // what follows "Programming :"
};

const Timing kTimings[] = {
    {"varied", "timing_varied 3\n", "Ok\nVerifying  :\n.Pass\n"},
    {"varied_slow_page", "timing_varied 4\ntiming_once page_program_us 90 30000\n", "Ok\nVerifying  :\n.Pass\n"},
    {"page_outlasts_the_poll", "timing_varied 5\ntiming_once page_program_us 90 60000\n", "Failed (@ Page: 16473)\n"},
    {"last_page_slow", "timing_once page_program_us 157 50000\n", "Ok\nVerifying  :\n.Pass\n"},
};

TEST(ZarvikTiming, SameLinesStatusAndFlashOnVariedAndSlowPages) {
    const std::string config = bitgen::config_data(kSize, 9);
    const Bytes data(config.begin(), config.end());
    for (const Part& part : kParts) {
        for (const Timing& timing : kTimings) {
            SCOPED_TRACE(std::string(part.chip) + " " + timing.name);
            SimDir dir;
            dir.configure(std::string("flash ") + part.chip + "\nusb_timing on\nspi_turnaround_us 20\n" +
                          timing.settings);
            const std::string file = dir.path() + "/design.bit";
            const std::vector<uint8_t> bytes = bitgen::sample_file(config);
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            const auto r = dir.run(ZARVIK_SIM, {"-p", file});
            const bool ok = timing.programmed.find("Pass") != std::string::npos;
            const std::string lock = ok ? "Protecting lower part of the flash.\n" : "";
            EXPECT_EQ(r.out,
                      "zarvik v2.9\nSending headstage programming command... \n\nWaiting for headstage...\n"
                      "Headstage detected\n" +
                          std::string(part.found) + "\nProgramming External Flash Memory with \"" + file +
                          "\" at flash address 0x400000.\nErasing    :\n.Ok\nProgramming :\n." + timing.programmed +
                          lock);
            EXPECT_EQ(r.status, ok ? 0 : 1);
            const Bytes image = dir.image();
            // The pages before the one that failed are programmed, the rest erased.
            const size_t good = ok ? kSize : size_t(89) * 256;
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + long(good), image.begin() + long(kAt)));
            EXPECT_TRUE(std::all_of(image.begin() + long(kAt + (ok ? 157 * 256 : 90 * 256)),
                                    image.begin() + long(kAt + 65536), [](uint8_t b) { return b == 0xFF; }));
            EXPECT_EQ(testing_support::read_file(dir.path() + "/flash.regs"),
                      ok ? part.locked : "status 0\nfunction 0\n");
        }
    }
}

}  // namespace
