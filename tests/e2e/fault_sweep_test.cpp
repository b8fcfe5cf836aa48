// Every D2XX operation made to fail at every call position a normal run
// reaches: each run must end with the line and status that the program
// gives that failure (the oracles below), and every run that opened the
// channel must end with the bit-mode reset and the close.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/sim_dir.h"

using testing_support::d2xx_calls;
using testing_support::ends_with_reset_and_close;
using testing_support::SimDir;

namespace {

struct Outcome {
    std::string out;
    int status;
};

// What a run must show when the k-th call of op fails.
using Oracle = std::function<Outcome(const std::string& op, int k)>;

struct Sweep {
    const char* name;
    const char* program;
    std::string settings;
    Oracle expected;
};

bool opened(const sim::Transcript& t) {
    auto calls = d2xx_calls(t);
    return !calls.empty() && calls[0].op == "FT_OpenEx" && calls[0].status == 0;
}

const std::string kPutting = "Putting nRF52 into DFU mode...\n";

Outcome kelvask(const std::string& op, int k) {
    if (op == "FT_OpenEx") return {"Can't open FT2232H device! \nError: USB - Purge (FT_Purge) failed!\n", 1};
    if (op == "FT_SetBitMode" && k == 1) return {"Can't set sync mode! \n" + kPutting, 0};
    if (op == "FT_SetBitMode" || op == "FT_Close") return {kPutting + "Can't close FT2232H device \n", 0};
    if (op == "FT_Write") return {kPutting + "Error: USB - Write (FT_Write) failed!\n", 1};
    if (op == "FT_Purge" && k == 2) return {"Error: USB - Purge (FT_Purge) failed!\n", 1};
    if (op == "FT_Purge" && k == 3) return {kPutting + "Error: USB - Purge (FT_Purge) failed!\n", 1};
    return {"setup failed\n", 1};  // one of the six settings, the first purge among them
}

// morrunde with a headstage that answers probe number `answer`.
Oracle morrunde(int answer) {
    return [answer](const std::string& op, int k) -> Outcome {
        if (op == "FT_OpenEx") return {"MCU not found!\n", 1};
        if (op == "FT_SetBitMode" && k == 1) return {"FTDI setup failed!\n", 1};
        if (op == "FT_SetBitMode" || op == "FT_Close") return {"Can't close FT2232H device \n", 0};
        if (op == "FT_Purge" && k == 2) return {"", 0};  // the extra purge's status is ignored
        if (op == "FT_Purge" && k == 3) return {"Error: USB - Purge (FT_Purge) failed!\n", 1};
        if (op == "FT_Write" && k <= answer) return {"FT Write failed!\n", 1};
        if (op == "FT_Write") return {"Error: USB - Write (FT_Write) failed!\n", 1};
        if (op == "FT_Read") return {"FT Read failed!\n", 1};
        return {"FTDI setup failed!\n", 1};
    };
}

class FaultSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(FaultSweep, EveryFailedCallEndsWithItsLineAndStatusAndAClosedChannel) {
    const Sweep& s = GetParam();
    SimDir normal;
    normal.configure(s.settings);
    ASSERT_EQ(normal.run(s.program).status, 0);
    std::map<std::string, int> seen;
    std::vector<std::pair<std::string, int>> positions;
    for (const sim::Call& c : d2xx_calls(normal.transcript())) positions.emplace_back(c.op, ++seen[c.op]);
    ASSERT_GT(positions.size(), 10u);

    for (const auto& [op, k] : positions) {
        SCOPED_TRACE(op + " #" + std::to_string(k));
        SimDir dir;
        dir.configure(s.settings + "fail " + op + " " + std::to_string(k) + " 4\n");
        auto r = dir.run(s.program);
        Outcome want = s.expected(op, k);
        EXPECT_EQ(r.out, want.out);
        EXPECT_EQ(r.status, want.status);
        EXPECT_FALSE(r.timed_out);
        sim::Transcript t = dir.transcript();
        if (opened(t)) {
            EXPECT_TRUE(ends_with_reset_and_close(t));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultSweep,
                         ::testing::Values(Sweep{"kelvask", KELVASK_SIM, "", kelvask},
                                           Sweep{"morrunde", MORRUNDE_SIM, "", morrunde(1)},
                                           Sweep{"morrunde_third_probe", MORRUNDE_SIM, "probe_from 3\n", morrunde(3)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
