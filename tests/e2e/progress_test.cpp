// zarvik's progress line as a process shows it: standard output and the
// status the same with it and without, standard error the same but for the
// progress output, an end line for each phase, nothing where standard error
// is no terminal unless asked; on the USB double, the updates at least
// 100 ms apart on the double's clock and the end lines in its time.
#include <gtest/gtest.h>

#include <regex>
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
     {"Erasing: 586.0 KiB in ", "Programming: 585.9 KiB in ", "Verifying: 585.9 KiB in "}},
    {"verify", {"-p", "a.bit"}, {"-v", "a.bit"}, {"Verifying: 585.9 KiB in "}},
    {"verify that fails", {"-p", "a.bit"}, {"-v", "b.bit"}, {"Verifying: 256 B in "}},
    {"extract", {"-p", "a.bit"}, {"-e", "out.bin", "-k", ZARVIK_ACCESS_CODE}, {"Reading: 586.2 KiB in "}},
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

// The end lines of err, from after "\r" to before the erase to the line's end.
std::vector<std::string> end_lines(const std::string& err) {
    std::vector<std::string> lines;
    const std::regex end("\r([^\r\n]*)\x1b\\[K\n");
    for (auto m = std::sregex_iterator(err.begin(), err.end(), end); m != std::sregex_iterator(); ++m)
        lines.push_back((*m)[1]);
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

// "m:ss.s" of an end line in microseconds.
uint64_t shown_us(const std::string& line) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, std::regex(" in ([0-9]+):([0-9]+\\.[0-9]), "))) << line;
    if (m.empty()) return 0;
    return static_cast<uint64_t>((std::stod(m[1]) * 60 + std::stod(m[2])) * 1e6 + 0.5);
}

TEST(Progress, OnTheUsbDoubleUpdatesComeAtLeast100msApartOnItsClockAndEndLinesTellItsTime) {
    UsbDoubleDir dir;
    dir.configure(std::string("log_data 0\n") + kDock);
    dir.configure_mcu("1-1.4", "flash W25Q128\n");
    const std::string file = bitfile(dir.path(), "design.bit", 3);
    dir.set_env("QUENDROLVAST_PROGRESS", "1");
    const RunResult r = dir.run(ZARVIK_HW, {"-p", file});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<UsbEvent> log = dir.log();

    // In the log's order: a heading on standard output opens a phase, the
    // next line there (the dots are no lines) is its closing word.
    struct Phase {
        const char* heading;
        const char* name;
    };
    const Phase phases[] = {
        {"Erasing    :", "Erasing"}, {"Programming :", "Programming"}, {"Verifying  :", "Verifying"}};
    const Phase* in = nullptr;
    bool closed = false;
    uint64_t began = 0, took = 0, last = 0;
    size_t updates = 0, ends = 0;
    for (const UsbEvent& e : log) {
        if (e.what == "stdout") {
            if (in && !closed) {
                closed = true;
                took = e.t_us - began;
            }
            for (const Phase& p : phases)
                if (e.details == p.heading) {
                    in = &p;
                    closed = false;
                    began = e.t_us;
                }
            continue;
        }
        if (e.what != "stderr") continue;
        ASSERT_NE(in, nullptr) << e.details;
        if (closed) {
            // The end line, right after the closing word: the phase's time on the double's clock.
            ++ends;
            EXPECT_EQ(e.details.rfind(std::string("\r") + in->name + ": ", 0), 0u) << e.details;
            EXPECT_EQ(e.details.substr(e.details.size() - 5), "\x1b[K\\n");
            EXPECT_LE(shown_us(e.details), took);
            EXPECT_GT(shown_us(e.details) + 100000, took);
            in = nullptr;
            continue;
        }
        ++updates;
        EXPECT_EQ(e.details.rfind(std::string("\r") + in->name + "  ", 0), 0u) << e.details;
        EXPECT_GE(e.t_us, std::max(last, began) + 100000) << e.details;
        last = e.t_us;
    }
    EXPECT_EQ(ends, 3u);
    // Erasing 10 sectors takes seconds on the default schedule: many updates.
    EXPECT_GE(updates, 20u);
}

}  // namespace
