// Signals during a run: SIGINT, SIGTERM, SIGHUP and SIGQUIT end every program through
// its bit-mode reset and close with status 128 + the signal's number, and
// nothing more reaches the device after the signal; SIGPIPE from a closed
// standard output does not stop a run half-way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>

#include <fstream>

#include "tests/support/sim_dir.h"
#include "tools/bitgen.h"

using testing_support::calls_of;
using testing_support::d2xx_calls;
using testing_support::ends_with_reset_and_close;
using testing_support::SimDir;

namespace {

using Bytes = std::vector<uint8_t>;

// "FILE" in the arguments stands for a three-page .bit file in the directory.
std::vector<std::string> with_file(const SimDir& dir, std::vector<std::string> args) {
    const std::string path = dir.path() + "/design.bit";
    std::vector<uint8_t> bytes = bitgen::sample_file(bitgen::config_data(700, 3));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    for (std::string& a : args)
        if (a == "FILE") a = path;
    return args;
}

// True when a write carried these bytes (one write may carry several frames).
bool wrote(const sim::Transcript& t, const Bytes& bytes) {
    for (const sim::Call& c : calls_of(t, "FT_Write"))
        if (std::search(c.data.begin(), c.data.end(), bytes.begin(), bytes.end()) != c.data.end()) return true;
    return false;
}

const Bytes kNrfDfu = {0x7F, 0xAA, 0xC3};
const Bytes kStageOne = {0xE8, 0xAA, 0xC3};
const Bytes kStageTwo = {0x00, 0x00, 0x00, 0x00, 0x7F, 0xAA, 0xC3};
const Bytes kSpiFrame = {0x59, 0xA6};
const Bytes kLock = {0x59, 0xA6, 0x00, 0x02, 0x01, 0x34};  // W25Q status register := 0x34

struct Signalled {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::string raise;        // "OP K SIGNAL": the call during which the signal arrives
    bool opened;              // the channel was open when it came
    Bytes never_sent;         // a command that must not follow the signal
    std::string not_printed;  // a line that must not follow it
};

class Signals : public ::testing::TestWithParam<Signalled> {};

TEST_P(Signals, EndTheRunThroughResetAndCloseWithTheSignalsStatus) {
    const Signalled& c = GetParam();
    SimDir dir;
    dir.configure("raise " + c.raise + "\n");
    auto r = dir.run(c.program, with_file(dir, c.args));
    const int signal = std::stoi(c.raise.substr(c.raise.rfind(' ') + 1));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + signal);
    EXPECT_EQ(r.err, "Interrupted\n");
    EXPECT_FALSE(r.timed_out);
    sim::Transcript t = dir.transcript();
    EXPECT_EQ(ends_with_reset_and_close(t), c.opened);
    if (!c.opened) {
        EXPECT_TRUE(d2xx_calls(t).empty());
    }
    EXPECT_FALSE(wrote(t, c.never_sent));
    if (!c.not_printed.empty()) {
        EXPECT_EQ(r.out.find(c.not_printed), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Signals,
    ::testing::Values(
        Signalled{"kelvask_hangup_in_setup", KELVASK_SIM, {}, "FT_SetLatencyTimer 1 1", true, kNrfDfu, "Putting"},
        Signalled{"kelvask_term_at_the_purge", KELVASK_SIM, {}, "FT_Purge 2 15", true, kNrfDfu, ""},
        Signalled{"kelvask_quit_in_setup", KELVASK_SIM, {}, "FT_SetLatencyTimer 1 3", true, kNrfDfu, "Putting"},
        Signalled{"morrunde_int_before_the_open", MORRUNDE_SIM, {}, "sleep_us 1 2", false, {}, ""},
        Signalled{"morrunde_hangup_while_probing", MORRUNDE_SIM, {}, "FT_Read 1 1", true, kStageOne, ""},
        Signalled{"morrunde_term_between_the_stages", MORRUNDE_SIM, {}, "sleep_us 2 15", true, kStageTwo, ""},
        Signalled{"morrunde_quit_while_probing", MORRUNDE_SIM, {}, "FT_Read 1 3", true, kStageOne, ""},
        Signalled{
            "zarvik_hangup_while_programming", ZARVIK_SIM, {"-p", "FILE"}, "FT_Write 12 1", true, kLock, "Protecting"},
        Signalled{
            "zarvik_term_while_programming", ZARVIK_SIM, {"-p", "FILE"}, "FT_Write 12 15", true, kLock, "Verifying"},
        Signalled{
            "zarvik_quit_while_programming", ZARVIK_SIM, {"-p", "FILE"}, "FT_Write 12 3", true, kLock, "Verifying"},
        Signalled{"zarvik_int_during_the_wait",
                  ZARVIK_SIM,
                  {"-m"},
                  "sleep_us 2 2",
                  true,
                  {0x59, 0xA6},
                  "Headstage detected"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Signals, NoFlashCommandFollowsTheSignal) {
    SimDir dir;
    dir.configure("raise FT_Write 12 1\n");
    auto args = with_file(dir, {"-p", "FILE"});
    auto r = dir.run(ZARVIK_SIM, args);
    EXPECT_EQ(r.status, 129);
    EXPECT_EQ(calls_of(dir.transcript(), "FT_Write").size(), 12u);
    EXPECT_EQ(testing_support::read_file(dir.path() + "/flash.regs"), "status 0\nfunction 0\n");
}

struct ClosedOutput {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    int status;
    Bytes sent;  // the command the run exists for
};

class BrokenPipe : public ::testing::TestWithParam<ClosedOutput> {};

// As `zarvik -p FILE | head -1` does once head has gone.
TEST_P(BrokenPipe, ClosedStandardOutputDoesNotStopTheRun) {
    const ClosedOutput& c = GetParam();
    SimDir dir;
    auto r = dir.run(c.program, with_file(dir, c.args), "", "", true);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    sim::Transcript t = dir.transcript();
    EXPECT_TRUE(ends_with_reset_and_close(t));
    EXPECT_TRUE(wrote(t, c.sent));
}

INSTANTIATE_TEST_SUITE_P(Programs, BrokenPipe,
                         ::testing::Values(ClosedOutput{"kelvask", KELVASK_SIM, {}, 0, kNrfDfu},
                                           // the lock after a verified programming run
                                           ClosedOutput{"zarvik", ZARVIK_SIM, {"-p", "FILE"}, 0, kLock}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first signal comes during the ready test, just before the file is
// opened; the test's repeated Ctrl-C then meets the blocked open.
TEST(Signals, OpeningAFifoWithoutWriterCanBeInterrupted) {
    SimDir dir;
    dir.configure("raise FT_Read 4 2\n");
    const std::string fifo = dir.path() + "/design.bit";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto r = dir.run(ZARVIK_SIM, {"-v", fifo}, "", "Found Winbond");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 130);
    EXPECT_TRUE(ends_with_reset_and_close(dir.transcript()));
}

}  // namespace
