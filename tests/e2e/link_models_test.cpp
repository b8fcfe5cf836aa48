// The two models of the USB link against each other: the same 4 MiB -p of
// the production zarvik through the USB double (libftdi1 and libusb, the
// double's FT2232H) and of the sim-linked zarvik on the simulator, with the
// same MCU and flash settings, on both schedules. Both read the chip's
// receive side as the host does; where they part, one of them models the
// link wrongly. Each must also keep to what its schedule allows: the
// default its prescribed floor, the fast one the flash's physical floor.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "sim/chip_catalogue.h"
#include "tests/support/sim_dir.h"
#include "tests/support/usb_double_dir.h"
#include "tools/bench_plan.h"
#include "tools/bitgen.h"

namespace {

constexpr uint32_t kBytes = 4u << 20;
constexpr uint32_t kStartPage = 16384;
constexpr uint32_t kTurnaroundUs = 20;
// The benchmark's MCU: the timing model on, a 20 us turnaround.
const std::string kMcu = "flash W25Q128\nusb_timing on\ntranscript off\nspi_turnaround_us 20\n";
const std::string kDock = "log_data 0\ndevice 1-1.4\nproduct Quendrolvast MCU\nserial DS0001\nmcu\n";

std::string bitfile(const std::string& dir) {
    const std::string path = dir + "/design.bit";
    const std::vector<uint8_t> file = bitgen::sample_file(bitgen::config_data(kBytes, 11));
    testing_support::write_file(path, std::string(file.begin(), file.end()));
    return path;
}

uint64_t stat_of(const std::string& stats, const std::string& key) {
    std::istringstream in(stats);
    std::string name;
    uint64_t value = 0;
    while (in >> name >> value)
        if (name == key) return value;
    ADD_FAILURE() << "no " << key << " in stats.txt";
    return 0;
}

uint64_t on_the_double(const std::string& schedule) {
    testing_support::UsbDoubleDir dir;
    dir.configure(kDock);
    dir.configure_mcu("1-1.4", kMcu);
    dir.set_env("ZARVIK_SCHEDULE", schedule);
    const auto r = dir.run(ZARVIK_HW, {"-p", bitfile(dir.path())}, {}, {}, 120);
    EXPECT_NE(r.out.find("Pass\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
    return dir.log().back().t_us;
}

uint64_t on_the_simulator(const std::string& schedule) {
    testing_support::SimDir dir;
    dir.configure(kMcu);
    const auto r = testing_support::run(ZARVIK_SIM, {"-p", bitfile(dir.path())},
                                        {{"QUENDROLVAST_SIM", dir.path()}, {"ZARVIK_SCHEDULE", schedule}}, {}, 120);
    EXPECT_NE(r.out.find("Pass\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
    return stat_of(testing_support::read_file(dir.path() + "/stats.txt"), "virtual_us");
}

TEST(LinkModels, TheDoubleAndTheSimulatorTimeTheSameRunAlike) {
    const sim::ChipModel& chip = *sim::find_chip("W25Q128");
    const bench::Link link{sim::LinkTiming{true}, kTurnaroundUs, 2, 50};
    const uint64_t prescribed = bench::program_and_verify(chip, kBytes, kStartPage, link, {}).floor_us;
    const uint64_t physical = bench::physical_floor(chip, kBytes, kStartPage, link, {}).floor_us;
    for (const std::string schedule : {"default", "fast"}) {
        SCOPED_TRACE(schedule);
        const uint64_t usb = on_the_double(schedule), simulated = on_the_simulator(schedule);
        std::printf("%s schedule, 4 MiB -p on the W25Q128: %.2f s on the USB double, %.2f s on the simulator\n",
                    schedule.c_str(), usb / 1e6, simulated / 1e6);
        EXPECT_LE(usb, simulated * 103 / 100);
        EXPECT_GE(usb, simulated * 97 / 100);
        for (const uint64_t t : {usb, simulated}) {
            if (schedule == "default") {
                EXPECT_GE(t, prescribed * 99 / 100);
                EXPECT_LE(t, prescribed * 101 / 100);
            } else {
                EXPECT_GE(t, physical);
                EXPECT_LE(t, physical * 110 / 100);
            }
        }
    }
}

}  // namespace
