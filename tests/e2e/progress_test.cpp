// zarvik's progress line as a process shows it: standard output and the
// status the same with it and without, standard error the same but for the
// progress output, an end line for each phase, nothing where standard error
// is no terminal unless asked; on the USB double, the updates at least
// 100 ms apart on the double's clock and the end lines in its time.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/sim_dir.h"
#include "tests/support/usb_double_dir.h"
#include "tools/bitgen.h"

using testing_support::RunResult;
using testing_support::SimDir;
using testing_support::UsbDoubleDir;
using testing_support::UsbEvent;
using testing_support::without_progress;

namespace {

constexpr uint32_t kSize = 600000;
const std::string kDock = "device 1-1.4\nproduct Quendrolvast MCU\nserial DS0001\nmcu\n";

std::string bitfile(const std::string& dir, const std::string& name, uint32_t seed) {
    const std::string path = dir + "/" + name;
    const std::string file = [&] {
        const auto bytes = bitgen::sample_file(bitgen::config_data(kSize, seed));
        return std::string(bytes.begin(), bytes.end());
    }();
    testing_support::write_file(path, file);
    return path;
}

struct Case {
    const char* what;
    std::vector<std::string> before;  // zarvik's arguments run first, without progress
    std::vector<std::string> args;    // the run compared
    std::vector<std::string> ends;    // the end lines it shows, in order, as far as the rate
};

// Files: a.bit (programmed before), b.bit (another image).
const Case kCases[] = {
    {"program",
     {},
     {"-p", "a.bit"},
     {"zarvik: erase: 600000 bytes in ", "zarvik: program: 600000 bytes in ", "zarvik: verify: 600000 bytes in "}},
    {"verify", {"-p", "a.bit"}, {"-v", "a.bit"}, {"zarvik: verify: 600000 bytes in "}},
    {"verify that fails", {"-p", "a.bit"}, {"-v", "b.bit"}, {"zarvik: verify: failed after "}},
    {"extract", {"-p", "a.bit"}, {"-e", "out.bin", "-k", ZARVIK_ACCESS_CODE}, {"zarvik: extract: 600320 bytes in "}},
};

// The case's run on a fresh simulated headstage, QUENDROLVAST_PROGRESS as given (unset: nullptr).
RunResult run_case(const Case& c, const char* progress) {
    SimDir dir;
    bitfile(dir.path(), "a.bit", 1);
    bitfile(dir.path(), "b.bit", 2);
    const auto in_dir = [&](std::vector<std::string> args) {
        for (std::string& a : args)
            if (a.find('.') != std::string::npos) a = dir.path() + "/" + a;
        return args;
    };
    std::map<std::string, std::string> env = {{"QUENDROLVAST_SIM", dir.path()}, {"QUENDROLVAST_PROGRESS", "0"}};
    if (!c.before.empty()) {
        EXPECT_EQ(testing_support::run(ZARVIK_SIM, in_dir(c.before), env).status, 0);
    }
    if (progress)
        env["QUENDROLVAST_PROGRESS"] = progress;
    else
        env.erase("QUENDROLVAST_PROGRESS");
    RunResult r = testing_support::run(ZARVIK_SIM, in_dir(c.args), env);
    // The paths differ between runs.
    r.out = std::regex_replace(r.out, std::regex(dir.path()), "DIR");
    r.err = std::regex_replace(r.err, std::regex(dir.path()), "DIR");
    return r;
}

// The phases' end lines in err, the progress line left out.
std::vector<std::string> end_lines(const std::string& err) {
    std::vector<std::string> lines;
    const std::regex end("zarvik: (erase|program|verify|extract): .*");
    std::istringstream text(without_progress(err, true));
    for (std::string line; std::getline(text, line);)
        if (std::regex_match(line, end)) lines.push_back(line);
    return lines;
}

TEST(Progress, LeavesStandardOutputAndStatusAsTheyAreAndEndsEachPhaseWithALine) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const RunResult off = run_case(c, "0");
        const RunResult on = run_case(c, "1");
        EXPECT_EQ(on.out, off.out);
        EXPECT_EQ(on.status, off.status);
        EXPECT_EQ(without_progress(on.err), off.err);
        EXPECT_EQ(off.err.find('\x1b'), std::string::npos) << off.err;
        const std::vector<std::string> ends = end_lines(on.err);
        ASSERT_EQ(ends.size(), c.ends.size()) << on.err;
        for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i].rfind(c.ends[i], 0), 0u) << ends[i];
        // Erasing takes seconds on either schedule: the line is updated.
        if (c.args[0] == "-p") {
            EXPECT_NE(on.err.find("\x1b[K\r"), std::string::npos) << "no update of the line";
        }
        // Standard error is a pipe here: unset draws nothing.
        const RunResult unset = run_case(c, nullptr);
        EXPECT_EQ(unset.out, off.out);
        EXPECT_EQ(unset.err, off.err);
    }
}

TEST(Progress, AValueThatIsNeither0Nor1IsNamedAndTheTerminalDecides) {
    const RunResult r = run_case(kCases[1], "yes");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "zarvik: QUENDROLVAST_PROGRESS=yes is not 0 or 1; the progress line shows when standard error is a "
              "terminal\n");
}

TEST(Progress, OnTheUsbDoubleUpdatesComeAtLeast100msApartOnItsClockAndEndLinesTellItsTime) {
    UsbDoubleDir dir;
    dir.configure(std::string("log_data 0\n") + kDock);
    dir.configure_mcu("1-1.4", "flash W25Q128\n");
    const std::string file = bitfile(dir.path(), "design.bit", 3);
    dir.set_env("QUENDROLVAST_PROGRESS", "1");
    const RunResult r = dir.run(ZARVIK_HW, {"-p", file});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // In the log's order: a heading on standard output opens a phase, the
    // next line there (the dots are no lines) is its closing word. Inside,
    // each write to standard error is one update, 100 ms after the one
    // before, but the last, which takes the line off before the closing word.
    struct Phase {
        const char* heading;
        const char* name;
        uint64_t took_us = 0;
    };
    Phase phases[] = {{"Erasing    :", "Erasing"}, {"Programming :", "Programming"}, {"Verifying  :", "Verifying"}};
    Phase* in = nullptr;
    uint64_t began = 0, last = 0;
    std::string previous;
    size_t updates = 0;
    for (const UsbEvent& e : dir.log()) {
        if (e.what == "stdout") {
            if (in) {
                in->took_us = e.t_us - began;
                EXPECT_EQ(previous, "\r\x1b[K\r") << in->name << ": the line was not taken off";
                in = nullptr;
            }
            for (Phase& p : phases)
                if (e.details == p.heading) {
                    in = &p;
                    began = e.t_us;
                }
        } else if (e.what == "stderr") {
            ASSERT_NE(in, nullptr) << e.details;
            previous = e.details;
            if (e.details == "\r\x1b[K\r") continue;
            ++updates;
            EXPECT_EQ(e.details.rfind(std::string("\r") + in->name + "  ", 0), 0u) << e.details;
            EXPECT_GE(e.t_us, std::max(last, began) + 100000) << e.details;
            last = e.t_us;
        }
    }
    // Erasing 10 sectors takes seconds on the default schedule: many updates.
    EXPECT_GE(updates, 20u);

    // Each phase's end line tells its time on the double's clock, to the millisecond.
    const std::vector<std::string> ends = end_lines(r.err);
    ASSERT_EQ(ends.size(), 3u) << r.err;
    for (size_t i = 0; i < ends.size(); ++i) {
        double seconds = 0;
        char name[16] = {};
        ASSERT_EQ(std::sscanf(ends[i].c_str(), "zarvik: %15[a-z]: 600000 bytes in %lf s", name, &seconds), 2)
            << ends[i];
        EXPECT_NEAR(seconds * 1e6, double(phases[i].took_us), 2000) << ends[i];
    }
}

}  // namespace
