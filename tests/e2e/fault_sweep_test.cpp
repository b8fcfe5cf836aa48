// Every D2XX operation made to fail at every call position a normal run
// reaches: each run must end with the line and status that the program
// gives that failure (the oracles below), and every run that opened the
// channel must end with the bit-mode reset and the close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include "tests/support/sim_dir.h"
#include "tools/bitgen.h"

using testing_support::calls_of;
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

// zarvik, where a failure has many shapes: every D2XX operation failing at
// every call position, the device unplugged after every write, and the
// flash misbehaving at every step of the run. Whatever happens, no run may
// crash or hang, every run that opened the channel ends with the reset and
// the close, and a run ends with its success status only when the flash
// holds what the run was to leave there.
namespace {

using Bytes = std::vector<uint8_t>;

// A 1 MiB flash keeps each run's image small; its layout is the small one.
const std::string kChip = "flash W25Q80\n";
constexpr size_t kFlashSize = 1 << 20;
constexpr uint32_t kDataSize = 700;  // three pages
constexpr size_t kStart = size_t(2048) * 256;
constexpr size_t kSettings = size_t(2032) * 256, kSubsector = 4096, kIdentity = size_t(2031) * 256;
constexpr uint8_t kOldSettings = 0x5A;

Bytes data() {
    const std::string d = bitgen::config_data(kDataSize, 11);
    return {d.begin(), d.end()};
}

// The lower part's lock, read from the simulated flash's registers: a run
// that ends well has set it.
bool locked(const SimDir& dir) {
    return testing_support::read_file(dir.path() + "/flash.regs").rfind("status 34\n", 0) == 0;
}

struct ZarvikSweep {
    const char* name;
    std::vector<std::string> args;                // FILE: the .bit file
    int success;                                  // the run's status when all went well
    std::function<bool(const SimDir&)> intended;  // the data the run was to leave
};

bool programmed(const SimDir& dir) {
    const Bytes image = dir.image(), want = data();
    return std::equal(want.begin(), want.end(), image.begin() + kStart);
}

bool model_cleared_locked(const SimDir& dir) {
    const Bytes image = dir.image();
    const bool cleared = std::all_of(image.begin() + kSettings, image.begin() + kSettings + kSubsector,
                                     [](uint8_t b) { return b == 0xFF; });
    return cleared && image[kIdentity + 252] == (1042 & 0xFF);
}

// Counts of one kind of SPI command in a run: how many steps a flash fault can hit.
size_t commands(const sim::Transcript& t, std::initializer_list<uint8_t> opcodes) {
    size_t n = 0;
    for (const sim::Call& c : calls_of(t, "FT_Write"))
        if (c.data.size() > 4 && c.data[0] == 0x59 &&
            std::find(opcodes.begin(), opcodes.end(), c.data[4]) != opcodes.end())
            ++n;
    return n;
}

class ZarvikFaultSweep : public ::testing::TestWithParam<ZarvikSweep> {};

TEST_P(ZarvikFaultSweep, NoRunEndsWellUnlessTheFlashHoldsItsResult) {
    const ZarvikSweep& s = GetParam();
    const auto prepare = [](const SimDir& dir) {
        Bytes image(kFlashSize, 0xFF);
        std::fill(image.begin() + kSettings, image.begin() + kSettings + kSubsector, kOldSettings);
        image[kIdentity + 252] = 1042 & 0xFF;
        image[kIdentity + 253] = 1042 >> 8;
        dir.write_image(image);
        const std::string d = bitgen::config_data(kDataSize, 11);
        const std::vector<uint8_t> bytes = bitgen::sample_file(d);
        std::ofstream(dir.path() + "/design.bit", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    const auto args = [&](const SimDir& dir) {
        std::vector<std::string> a = s.args;
        for (std::string& w : a)
            if (w == "FILE") w = dir.path() + "/design.bit";
        return a;
    };

    SimDir normal;
    prepare(normal);
    normal.configure(kChip);
    auto first = normal.run(ZARVIK_SIM, args(normal));
    ASSERT_EQ(first.status, s.success) << first.out << first.err;
    ASSERT_TRUE(s.intended(normal));
    ASSERT_TRUE(locked(normal));
    const sim::Transcript t = normal.transcript();

    std::vector<std::string> faults;
    std::map<std::string, int> seen;
    for (const sim::Call& c : d2xx_calls(t))
        faults.push_back("fail " + c.op + " " + std::to_string(++seen[c.op]) + " 4");
    for (int n = 1; n <= seen["FT_Write"]; ++n) faults.push_back("unplug_after_writes " + std::to_string(n));
    const std::pair<const char*, size_t> steps[] = {
        {"latch_ignored", commands(t, {0x06})},
        {"program_ignored", commands(t, {0x02, 0xAD})},
        {"erase_ignored", commands(t, {0xD8, 0x20})},
        {"stuck_busy", commands(t, {0x02, 0xAD, 0xD8, 0x20, 0x01, 0x42})},
    };
    for (const auto& [kind, count] : steps)
        for (size_t k = 1; k <= count; ++k)
            faults.push_back(std::string("flash_fault ") + kind + " " + std::to_string(k));
    faults.push_back("busy_until_us never");

    std::map<std::string, int> classes;
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        SimDir dir;
        prepare(dir);
        dir.configure(kChip + fault + "\n");
        auto r = dir.run(ZARVIK_SIM, args(dir));
        ASSERT_EQ(r.signal, 0) << "crashed";
        ASSERT_FALSE(r.timed_out) << "hung";
        const sim::Transcript ft = dir.transcript();
        if (opened(ft)) {
            EXPECT_TRUE(ends_with_reset_and_close(ft));
        }
        const bool as_intended = s.intended(dir);
        if (r.status == s.success) {
            EXPECT_TRUE(as_intended) << "reported success, flash differs\n" << r.out;
            EXPECT_TRUE(locked(dir)) << "reported success, lock not set\n" << r.out;
        } else {
            EXPECT_TRUE(r.status == 1 || r.status == 255) << r.status << "\n" << r.out;
        }
        const std::string kind = fault.substr(0, fault.find(' '));
        std::string outcome = "status " + std::to_string(r.status);
        if (r.status == s.success && !as_intended) outcome = "FALSE SUCCESS";
        if (r.status == s.success && as_intended)
            outcome += locked(dir) ? " (success), locked" : " (success), lock not set";
        if (r.status != s.success && as_intended) outcome += ", data as intended all the same";
        ++classes[kind + ": " + outcome];
    }
    std::printf("zarvik %s: %zu runs\n", s.name, faults.size());
    for (const auto& [name, n] : classes) std::printf("  %-45s %d\n", name.c_str(), n);
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikFaultSweep,
    ::testing::Values(ZarvikSweep{"program", {"-p", "FILE"}, 0, programmed},
                      ZarvikSweep{"model_clear_lock", {"-m", "-c", "-l"}, 1042 & 0xFF, model_cleared_locked}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
