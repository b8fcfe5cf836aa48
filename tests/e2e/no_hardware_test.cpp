// The production programs on a machine with no device attached (this test
// machine has no USB bus at all): the real backend must fail cleanly.
#include <gtest/gtest.h>

#include "tests/support/run.h"

namespace {

TEST(ProductionWithoutDevice, KelvaskReportsOpenAndPurgeFailure) {
    auto r = testing_support::run(KELVASK_HW, {}, {}, {}, 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "Can't open FT2232H device! \nError: USB - Purge (FT_Purge) failed!\n");
    EXPECT_EQ(r.status, 1);
}

TEST(ProductionWithoutDevice, MorrundeReportsMcuNotFound) {
    auto r = testing_support::run(MORRUNDE_HW, {}, {}, {}, 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "MCU not found!\n");
    EXPECT_EQ(r.status, 1);
}

TEST(ProductionWithoutDevice, ZarvikReportsOpenFailure) {
    auto r = testing_support::run(ZARVIK_HW, {"-m"}, {}, {}, 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "zarvik v2.9\nCan't open FT2232H device! \n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
