// Signals during a run: SIGINT, SIGTERM, SIGHUP, SIGQUIT and every other
// signal that would end a program without a fault end every program through
// its bit-mode reset and close with status 128 + the signal's number, and
// nothing more reaches the device after the signal; an interrupted
// extraction leaves FILE as it was and no temporary beside it; SIGPIPE from
// a closed standard output does not stop a run half-way.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "tests/support/sim_dir.h"
#include "tests/support/spi_frames.h"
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

// Those that the programs handle beyond the four above: each would end a
// program at once, without its close, by default.
std::vector<int> every_ending_signal() {
    std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

struct Ending {
    const char* program;
    std::vector<std::string> args;
    std::string during;  // "OP K": the call during which the signal arrives
};

TEST(Signals, EverySignalThatWouldEndAProgramEndsItThroughResetAndClose) {
    const Ending programs[] = {
        {KELVASK_SIM, {}, "FT_Purge 2"}, {MORRUNDE_SIM, {}, "FT_Read 1"}, {ZARVIK_SIM, {"-p", "FILE"}, "FT_Write 12"}};
    for (const Ending& p : programs)
        for (int signal : every_ending_signal()) {
            SCOPED_TRACE(std::string(p.program) + " signal " + std::to_string(signal));
            SimDir dir;
            dir.configure("raise " + p.during + " " + std::to_string(signal) + "\n");
            auto r = dir.run(p.program, with_file(dir, p.args));
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 128 + signal);
            EXPECT_EQ(r.err, "Interrupted\n");
            EXPECT_TRUE(ends_with_reset_and_close(dir.transcript()));
        }
}

// The number of the first write that carries a flash read command, in a
// run of zarvik with these arguments.
int first_read_write(const std::vector<std::string>& args) {
    SimDir dir;
    dir.run(ZARVIK_SIM, args);
    const std::vector<sim::Call> writes = calls_of(dir.transcript(), "FT_Write");
    for (size_t i = 0; i < writes.size(); ++i) {
        const auto payload = testing_support::spi_payload(writes[i]);
        if (payload && !payload->empty() && (*payload)[0] == 0x03) return int(i + 1);
    }
    return 0;
}

TEST(Signals, AnExtractionEndedBySignalLeavesFileAsItWasAndNoTemporary) {
    const std::string access = ZARVIK_ACCESS_CODE;
    const int during_read = first_read_write({"-e", "/dev/null", "-k", access});
    ASSERT_GT(during_read, 0);
    for (int signal : every_ending_signal()) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        SimDir dir;
        const std::string target = dir.path() + "/target";
        std::filesystem::create_directory(target);
        const std::string file = target + "/out.img";
        testing_support::write_file(file, "old");
        dir.configure("raise FT_Write " + std::to_string(during_read) + " " + std::to_string(signal) + "\n");
        auto r = dir.run(ZARVIK_SIM, {"-e", file, "-k", access});
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_EQ(r.err, "Interrupted\n");
        EXPECT_EQ(testing_support::read_file(file), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), {}), 1) << "a temporary was left";
        EXPECT_TRUE(ends_with_reset_and_close(dir.transcript()));
    }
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
