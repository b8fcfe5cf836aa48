// The simulator directory as the sim-linked programs use it: one run at a
// time holds the device, a missing directory or a bad setting stops a run
// before it reaches the device, and what a run keeps is never torn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "sim/directory.h"
#include "tests/support/sim_dir.h"

using testing_support::d2xx_calls;
using testing_support::SimDir;

namespace {

const std::string kBanner = "zarvik v2.9\n";
const std::string kModelLines = "Model: 1042\nSerial: 7\n";

TEST(SimDirectory, SecondRunAtTheSameTimeCannotOpenTheDevice) {
    SimDir dir;
    const int lock = open((dir.path() + "/lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);  // another run holds the device
    auto held = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(held.out, kBanner + "Can't open FT2232H device! \n");
    EXPECT_EQ(held.err, "simulator: another run holds the device in " + dir.path() + "\n");
    EXPECT_EQ(held.status, 1);
    close(lock);
    auto free = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_NE(free.out.find(kModelLines), std::string::npos);
    EXPECT_EQ(free.status, 1042 & 0xff);
}

// Each of two runs at once either has the device for its whole run or
// cannot open it; neither sees the other's half-written image.
TEST(SimDirectory, PairedRunsNeverInterleave) {
    SimDir dir;
    ASSERT_EQ(dir.run(ZARVIK_SIM, {"-m"}).status, 1042 & 0xff);  // the image exists from here on
    int ran = 0;
    for (int pair = 0; pair < 20; ++pair) {
        testing_support::RunResult a, b;
        std::thread other([&] { b = dir.run(ZARVIK_SIM, {"-m"}); });
        a = dir.run(ZARVIK_SIM, {"-m"});
        other.join();
        for (const auto* r : {&a, &b}) {
            SCOPED_TRACE(pair);
            if (r->status == 1) {
                EXPECT_EQ(r->out, kBanner + "Can't open FT2232H device! \n");
            } else {
                EXPECT_EQ(r->status, 1042 & 0xff) << r->out << r->err;
                EXPECT_NE(r->out.find(kModelLines), std::string::npos);
                ++ran;
            }
        }
    }
    EXPECT_GE(ran, 20);
    EXPECT_EQ(dir.image().size(), 16u << 20);
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(dir.transcript()));
}

struct Broken {
    const char* name;
    std::string conf;  // device.conf, or "MISSING": the variable names a directory that is not there
    std::string err;   // what standard error must contain
};

class BrokenDirectory : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenDirectory, StopsEveryProgramBeforeTheDeviceWithTheReason) {
    const Broken& c = GetParam();
    SimDir dir;
    std::string path = dir.path();
    if (c.conf == "MISSING")
        path += "/gone";
    else
        dir.configure(c.conf);
    std::string err = c.err;
    if (c.conf == "MISSING") err = path + err;
    struct Program {
        const char* path;
        std::string out;  // printed before the first device call
    };
    for (const Program& p : {Program{KELVASK_SIM, ""}, Program{MORRUNDE_SIM, ""}, Program{ZARVIK_SIM, kBanner}}) {
        SCOPED_TRACE(p.path);
        auto r = testing_support::run(p.path, {"-m"}, {{sim::kDirectoryVariable, path}});
        EXPECT_EQ(r.out, p.out);
        EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 70);
    }
    EXPECT_FALSE(std::ifstream(dir.path() + "/transcript.txt").good());
}

INSTANTIATE_TEST_SUITE_P(
    Sim, BrokenDirectory,
    ::testing::Values(
        Broken{"missing_directory", "MISSING", ": No such file or directory"},
        Broken{"unknown_chip", "model 5\n\nflash W25Q999\n", "device.conf line 3: bad value in 'flash W25Q999'"},
        Broken{"unknown_timing", "timing page_us 5\n", "device.conf line 1: bad value"},
        Broken{"unknown_flash_fault", "# faults\nflash_fault latch_lost 2\n", "device.conf line 2"},
        Broken{"value_too_many", "spi_answer 3 0\nfail FT_Write 1 4 9\n", "device.conf line 2: too many values"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
