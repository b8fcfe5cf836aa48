// morrunde against the simulated device.
#include <gtest/gtest.h>

#include "tests/support/sim_dir.h"

using testing_support::calls_of;
using testing_support::d2xx_calls;
using testing_support::ends_with_reset_and_close;
using testing_support::SimDir;

namespace {

// Compared with whole writes, so a longer write that merely contains 0x80 does not count as a
// probe.
const std::vector<uint8_t> kProbe = {0x80};
const std::vector<uint8_t> kStageOne = {0xE8, 0xAA, 0xC3};
const std::vector<uint8_t> kStageTwo = {0x00, 0x00, 0x00, 0x00, 0x7F, 0xAA, 0xC3};

TEST(Morrunde, SuccessfulRunProbesThenSendsBothSequencesAndPrintsNothing) {
    SimDir dir;
    auto r = dir.run(MORRUNDE_SIM, {"ignored", "args"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    sim::Transcript t = dir.transcript();
    // This list also holds the sleeps, which d2xx_calls leaves out, so only here can the pause be
    // seen to come before the open.
    const auto& all = t.calls();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].op, "sleep_us");
    EXPECT_EQ(all[0].args, std::vector<std::string>{"500000"});

    auto calls = d2xx_calls(t);
    // Times are on the simulator's virtual clock, so they can be compared exactly: the open comes
    // at 500000 because the first sleep is all that precedes it.
    EXPECT_EQ(calls[0].t_us, 500000u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"Quendrolvast MCU A", "2"}));
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"0xff", "0x40"}));
    EXPECT_EQ(calls[5].args, (std::vector<std::string>{"1000", "0"}));
    EXPECT_EQ(calls[6].args, (std::vector<std::string>{"16"}));
    EXPECT_EQ(calls[8].op, "FT_Purge");  // the extra purge after the settings

    auto writes = calls_of(t, "FT_Write");
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].data, kProbe);
    EXPECT_EQ(writes[1].data, kStageOne);
    EXPECT_EQ(writes[2].data, kStageTwo);
    // Exactly the half-second sleep between the stages; the calls themselves add no virtual time.
    EXPECT_EQ(writes[2].t_us - writes[1].t_us, 500000u);
    auto reads = calls_of(t, "FT_Read");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args[0], "66");
    EXPECT_EQ(writes[1].t_us, reads[0].t_us);  // stage one as soon as the answered read returned

    // After stage two: 50 ms pause, purge, reset, close.
    auto sleeps = calls_of(t, "sleep_us");
    // One sleep before the open, one between the stages and one after stage two. None belongs to
    // probing.
    ASSERT_EQ(sleeps.size(), 3u);
    EXPECT_EQ(sleeps[2].args, std::vector<std::string>{"50000"});
    // Counted from the end, because the reset and the close take the last two places.
    EXPECT_EQ(calls[calls.size() - 3].op, "FT_Purge");
    EXPECT_GE(calls[calls.size() - 3].t_us, writes[2].t_us + 50000);
    EXPECT_TRUE(ends_with_reset_and_close(t));
}

// One simulator setting and the outcome it must give. stage_one_us is not checked when detected is
// false, so those rows hold 0.
struct ProbeCase {
    const char* name;
    const char* settings;
    size_t probes;  // 0x80 bytes written
    bool detected;
    uint64_t stage_one_us;  // virtual time of stage one when detected
};

class Probing : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probing, AnswersDecideWhetherTheSequencesAreSent) {
    const ProbeCase& c = GetParam();
    SimDir dir;
    dir.configure(c.settings);
    auto r = dir.run(MORRUNDE_SIM);
    sim::Transcript t = dir.transcript();
    auto writes = calls_of(t, "FT_Write");
    // The total covers all writes, and the checks on writes.size() below then leave room for
    // nothing but the probes and, when detected, the two stages.
    size_t probes = 0;
    for (const auto& w : writes) probes += w.data == kProbe;
    EXPECT_EQ(probes, c.probes);
    if (c.detected) {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 0);
        // Must stop the test on a mismatch, since the probes fill indexes 0 to c.probes - 1 and
        // stage one is read at index c.probes.
        ASSERT_EQ(writes.size(), c.probes + 2);
        EXPECT_EQ(writes[c.probes].data, kStageOne);
        EXPECT_EQ(writes[c.probes].t_us, c.stage_one_us);
    } else {
        EXPECT_EQ(r.out, "Headstage not detected!\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(writes.size(), c.probes);
    }
    // Holds for both outcomes: once the device is open, a missing headstage does not skip the
    // reset and close.
    EXPECT_TRUE(ends_with_reset_and_close(t));
}

// The time of stage one is 500000 for the opening sleep plus 1000000 for each read that waits out
// its time-out. In eleventh_probe ten reads go unanswered and the eleventh is answered at once,
// giving 10500000. Together with only_from_twelfth it fixes the limit at 11 probes.
INSTANTIATE_TEST_SUITE_P(
    Morrunde, Probing,
    ::testing::Values(ProbeCase{"first_probe", "", 1, true, 500000},
                      // 66 bytes answer at once; a shorter answer makes the read wait out its 1000 ms.
                      ProbeCase{"short_answer_waits_for_timeout", "probe_reply 80\n", 1, true, 1500000},
                      ProbeCase{"eleventh_probe", "probe_from 11\n", 11, true, 500000 + 10 * 1000000},
                      ProbeCase{"never", "probe_reply none\n", 11, false, 0},
                      ProbeCase{"other_first_byte", "probe_reply 81 80 80\n", 11, false, 0},
                      ProbeCase{"only_from_twelfth", "probe_from 12\n", 11, false, 0},
                      ProbeCase{"read_returns_nothing", "read_limit 1 0\n", 2, true, 500000}),
    [](const auto& info) { return std::string(info.param.name); });

// The failed open is the only D2XX call. This differs from kelvask, which still tries a purge, a
// reset and a close after a failed open.
TEST(Morrunde, NoDeviceNeitherResetsNorCloses) {
    SimDir dir;
    dir.configure("device absent\n");
    auto r = dir.run(MORRUNDE_SIM);
    EXPECT_EQ(r.out, "MCU not found!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d2xx_calls(dir.transcript()).size(), 1u);
}

}  // namespace
