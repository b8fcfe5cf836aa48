// kelvask (Linux build) against the simulated device.
#include <gtest/gtest.h>

#include "tests/support/sim_dir.h"

using testing_support::calls_of;
using testing_support::d2xx_calls;
using testing_support::ends_with_reset_and_close;
using testing_support::SimDir;

namespace {

// Printed only once setup has succeeded and just before the command is sent, so a run that fails
// earlier must not show it.
const std::string kPutting = "Putting nRF52 into DFU mode...\n";

// Reduces a transcript to the names of its D2XX calls in order, so that one comparison catches a
// missing, extra or swapped call. Arguments are left out and have to be checked separately.
std::vector<std::string> ops(const sim::Transcript& t) {
    std::vector<std::string> out;
    for (const sim::Call& c : d2xx_calls(t)) out.push_back(c.op);
    return out;
}

TEST(Kelvask, SuccessfulRunOpensConfiguresSendsAndCloses) {
    SimDir dir;
    auto r = dir.run(KELVASK_SIM);
    EXPECT_EQ(r.out, kPutting);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    sim::Transcript t = dir.transcript();
    EXPECT_EQ(ops(t),
              (std::vector<std::string>{"FT_OpenEx", "FT_SetBitMode", "FT_SetUSBParameters", "FT_SetFlowControl",
                                        "FT_SetChars", "FT_SetTimeouts", "FT_SetLatencyTimer", "FT_Purge", "FT_Purge",
                                        "FT_Write", "FT_Purge", "FT_SetBitMode", "FT_Close"}));
    // The indexes below are positions in the sequence just compared: 0 is the open, 1 the bit
    // mode, 2 to 7 the six settings, 9 the write. A change to the sequence shifts them.
    auto calls = d2xx_calls(t);
    // The 2 is FT_OPEN_BY_DESCRIPTION, so the device is found by its exact description.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"Quendrolvast MCU A", "2"}));
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"0xff", "0x40"}));
    EXPECT_EQ(calls[2].args, (std::vector<std::string>{"65536", "65536"}));
    EXPECT_EQ(calls[3].args, (std::vector<std::string>{"0x100", "0", "0"}));
    EXPECT_EQ(calls[4].args, (std::vector<std::string>{"0", "0", "0", "0"}));
    EXPECT_EQ(calls[5].args, (std::vector<std::string>{"1000", "0"}));
    EXPECT_EQ(calls[6].args, (std::vector<std::string>{"16"}));
    // 3 is FT_PURGE_RX | FT_PURGE_TX (1 + 2): each of the three purges empties both directions.
    for (int i : {7, 8, 10}) EXPECT_EQ(calls[i].args, (std::vector<std::string>{"3"}));
    EXPECT_EQ(calls[9].data, (std::vector<uint8_t>{0x7F, 0xAA, 0xC3}));
    EXPECT_TRUE(ends_with_reset_and_close(t));
    // The simulated MCU's own record: the three bytes written arrived as exactly one command,
    // 0x7f.
    auto events = calls_of(t, "MCU");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].args, (std::vector<std::string>{"command", "0x7f"}));
}

// Each run has its own directory, so neither transcript can affect the other. The whole texts are
// compared, which covers device traffic as well as output.
TEST(Kelvask, ArgumentsAreIgnored) {
    SimDir plain, with_args;
    auto a = plain.run(KELVASK_SIM);
    auto b = with_args.run(KELVASK_SIM, {"DockingStation A", "-x"});
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(with_args.transcript().to_text(), plain.transcript().to_text());
}

// A device under another description must fail just like an absent one.
TEST(Kelvask, NoDeviceGivesOpenFailureThenPurgeFailure) {
    for (const char* conf : {"device absent\n", "description Quendrolvast MCU B\n"}) {
        SimDir dir;
        dir.configure(conf);
        auto r = dir.run(KELVASK_SIM);
        EXPECT_EQ(r.out, "Can't open FT2232H device! \nError: USB - Purge (FT_Purge) failed!\n") << conf;
        EXPECT_EQ(r.status, 1);
        sim::Transcript t = dir.transcript();
        EXPECT_TRUE(calls_of(t, "FT_Write").empty());
        // The fatal stop still tries the reset and the close, which the unopened handle refuses.
        auto calls = d2xx_calls(t);
        // The open, the purge that fails, the reset and the close. The six settings are skipped,
        // and the loop starts at 1 to check the three calls made after the open.
        ASSERT_EQ(calls.size(), 4u);
        for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].status, 1) << calls[i].op;
    }
}

// The first failure is at the second of the six settings, so this shows that a failure neither
// cuts the setup short nor prints its own line. A full run purges three times; the single purge
// here shows that the run stopped before the later two.
TEST(Kelvask, SeveralFailedSettingsPrintSetupFailedOnceAfterAllSix) {
    SimDir dir;
    dir.configure("fail FT_SetFlowControl 1 4\nfail FT_SetLatencyTimer 1 4\n");
    auto r = dir.run(KELVASK_SIM);
    EXPECT_EQ(r.out, "setup failed\n");
    EXPECT_EQ(r.status, 1);
    sim::Transcript t = dir.transcript();
    EXPECT_EQ(calls_of(t, "FT_Purge").size(), 1u);  // the sixth setting was still called
    EXPECT_TRUE(calls_of(t, "FT_Write").empty());
    EXPECT_TRUE(ends_with_reset_and_close(t));
}

}  // namespace
