// quendrolvast-stations --each: one run per free station, all at once, on
// the USB double with four stations (each its own MCU and flash, all with
// the same serial number, so that only their paths tell them apart).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include <unistd.h>

#include "tests/support/sim_dir.h"
#include "tests/support/usb_double_dir.h"
#include "tools/bitgen.h"

using testing_support::events_of;
using testing_support::UsbDoubleDir;
using testing_support::UsbEvent;

namespace {

using Bytes = std::vector<uint8_t>;

// bench makes its devices from this list and the tests loop over it, so a station added here also
// needs a look at the small cases, which name their ports one by one.
const std::vector<std::string> kPaths = {"1-1.2", "1-1.3", "1-1.4", "1-1.5"};
// summary finds the table by this exact text, so it has to change together with the header that
// the tool prints.
const std::string kSummaryHeader = "station\tserial\tstatus\tseconds\tlast line\n";
constexpr uint32_t kImageSize = 1u << 20;
constexpr uint32_t kImageStart = 0x400000;  // where the W25Q128's layout puts the bitstream

// Each station's first claim waits 300 ms of real time: runs that overlap
// do so whatever the machine's load, runs one after the other cannot.
std::string bench(const std::map<std::string, std::string>& more = {}) {
    std::string bus = "log_data 0\nlog_each_program\ndevice 1-1\nclass hub\nchip other\nproduct USB2.0 Hub\n";
    for (const std::string& path : kPaths) {
        bus += "device " + path + "\nproduct Quendrolvast MCU\nserial DS0001\nmcu\nreal_pause_ms 300\n";
        // The extra lines follow directly on their station's own block. A key in more that is not
        // in kPaths is dropped without a word.
        if (more.count(path)) bus += more.at(path);
    }
    return bus;
}

std::string bitfile(const UsbDoubleDir& dir) {
    const std::string path = dir.path() + "/design.bit";
    // holds_image builds its expected data from the same two arguments, kImageSize and 11. Change
    // them in one place only and every check of the flash fails.
    const Bytes file = bitgen::sample_file(bitgen::config_data(kImageSize, 11));
    testing_support::write_file(path, std::string(file.begin(), file.end()));
    return path;
}

bool holds_image(const UsbDoubleDir& dir, const std::string& path) {
    const std::string text = bitgen::config_data(kImageSize, 11);
    const Bytes data(text.begin(), text.end());
    const Bytes image = dir.image(path);
    // The size is checked first because std::equal would otherwise read past the end of a short
    // image. For 0x100000 bytes of data the image has to reach at least 0x500000.
    return image.size() >= kImageStart + data.size() &&
           std::equal(data.begin(), data.end(), image.begin() + kImageStart);
}

struct SummaryRow {
    // The fields stay text as printed, so a status is compared with "0" or "130" and not with a
    // number.
    std::string serial, status, seconds, last_line;
};

// The rows of the table that ends standard output, by station.
std::map<std::string, SummaryRow> summary(const std::string& out) {
    std::map<std::string, SummaryRow> rows;
    // The runs' own output comes before the table, so the search takes the last header in the
    // text.
    const std::size_t header = out.rfind(kSummaryHeader);
    if (header == std::string::npos) {
        // Records a failure without stopping. The caller gets an empty map, and its ASSERT on
        // rows.count then ends the test before at() could throw.
        ADD_FAILURE() << "no summary in " << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
        return rows;
    }
    std::istringstream lines(out.substr(header + kSummaryHeader.size()));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string path;
        SummaryRow row;
        std::getline(fields, path, '\t');
        std::getline(fields, row.serial, '\t');
        std::getline(fields, row.status, '\t');
        std::getline(fields, row.seconds, '\t');
        // Read up to the end of the line and not to a tab, so a last line that holds tabs itself
        // stays whole.
        std::getline(fields, row.last_line);
        // A station listed twice keeps its later row only, which the checks on the number of rows
        // would show as one too few.
        rows[path] = row;
    }
    return rows;
}

uint64_t number_of(const std::vector<UsbEvent>& log, const std::string& what) {
    const auto events = events_of(log, what);
    // Zero stands for anything but exactly one such event. For "ended" it therefore means that the
    // program is still running or never logged its end, which the test of the killed tool waits
    // on.
    return events.size() == 1 ? std::stoull(events[0].details) : 0;
}

// A zarvik run's log: the station it claimed, when it began and ended in
// real time, and where its own clock stood at the end.
struct ProgramRun {
    std::string station;
    // began_us and ended_us come from the details of their events and can be compared between
    // programs. virtual_end_us is the time stamp of the "ended" event on the program's own clock.
    uint64_t began_us = 0, ended_us = 0, virtual_end_us = 0;
    std::vector<UsbEvent> log;
};

// The logs of the programs that claimed a station, by station.
std::map<std::string, ProgramRun> runs_of(const UsbDoubleDir& dir) {
    std::map<std::string, ProgramRun> runs;
    for (const auto& log : dir.program_logs()) {
        for (const UsbEvent& e : events_of(log, "claim")) {
            // Only a claim with details 0 ties a program to a station; a program without one gets
            // no entry, so the size of the map counts the stations that were really claimed.
            if (e.details != "0") continue;
            ProgramRun& run = runs[e.device];
            // operator[] has just made an empty entry for a new station, so a name already in it
            // means a second claim. The later log then replaces the earlier one.
            EXPECT_TRUE(run.station.empty()) << e.device << " claimed by two programs";
            const auto ended = events_of(log, "ended");  // none while the program runs
            run = {e.device, number_of(log, "began"), number_of(log, "ended"), ended.empty() ? 0 : ended[0].t_us, log};
        }
    }
    return runs;
}

TEST(EachStation, FourProgramRunsAtOnceEachOnItsOwnStationAsFastAsALoneRun) {
    // A lone run on the same bus, its station chosen by path.
    UsbDoubleDir lone;
    // The same bus as for the four runs, pauses included, so that the two virtual times can be
    // compared exactly.
    lone.configure(bench());
    lone.set_env("QUENDROLVAST_STATION", "1-1.3");
    const auto alone = lone.run(ZARVIK_HW, {"-p", bitfile(lone)}, {}, {}, 120);
    ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
    const auto lone_runs = runs_of(lone);
    ASSERT_EQ(lone_runs.size(), 1u);
    // at() throws if the lone run claimed another station than the one it was given.
    const uint64_t lone_virtual_us = lone_runs.at("1-1.3").virtual_end_us;

    UsbDoubleDir dir;
    dir.configure(bench());
    const auto r = dir.run(STATIONS_HW, {"--each", ZARVIK_HW, "-p", bitfile(dir)}, {}, {}, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows = summary(r.out);
    EXPECT_EQ(rows.size(), kPaths.size());
    const auto runs = runs_of(dir);
    // Fatal, because runs.at(path) in the loop throws for a station without a run.
    ASSERT_EQ(runs.size(), kPaths.size());
    // Start values that the first run replaces in any case: the smallest for a maximum, the
    // largest for a minimum.
    uint64_t last_begin = 0, first_end = UINT64_MAX;
    for (const std::string& path : kPaths) {
        SCOPED_TRACE(path);
        EXPECT_NE(r.out.find(path + ": Verifying  :\n"), std::string::npos);
        EXPECT_NE(r.out.find(path + ": ................Pass\n"), std::string::npos);
        ASSERT_TRUE(rows.count(path));
        EXPECT_EQ(rows.at(path).serial, "DS0001");
        EXPECT_EQ(rows.at(path).status, "0");
        EXPECT_EQ(rows.at(path).last_line, "Protecting lower part of the flash.");
        EXPECT_TRUE(holds_image(dir, path));
        const ProgramRun& run = runs.at(path);
        // Equal to the microsecond: sharing the bus with three other runs costs a run no time on
        // its own clock.
        EXPECT_EQ(run.virtual_end_us, lone_virtual_us);
        last_begin = std::max(last_begin, run.began_us);
        first_end = std::min(first_end, run.ended_us);
    }
    // If the latest beginning lies before the earliest end, there was a moment when all four ran.
    // With beginnings at 0, 10, 20 and 30 ms and a first end at 310 ms, 30 < 310 holds; one after
    // the other, the second would begin only after the first end.
    EXPECT_LT(last_begin, first_end) << "a run ended before the last one began";
    uint64_t first_begin = last_begin;
    for (const auto& [path, run] : runs) first_begin = std::min(first_begin, run.began_us);
    // The times become double before they are subtracted, since the check above does not stop the
    // test and an unsigned difference would wrap if the runs had not overlapped.
    std::printf(
        "four runs at once: the last began %.3f s after the first, the first ended %.3f s after the last "
        "began; each took %.3f s on its own clock, as the lone run did\n",
        static_cast<double>(last_begin - first_begin) / 1e6,
        (static_cast<double>(first_end) - static_cast<double>(last_begin)) / 1e6,
        static_cast<double>(lone_virtual_us) / 1e6);
}

TEST(EachStation, AStationUnpluggedMidRunFailsAlone) {
    UsbDoubleDir dir;
    // Only 1-1.4 gets the extra line, so the other three show whether a lost station disturbs its
    // neighbours.
    dir.configure(bench({{"1-1.4", "vanish_after 400000\n"}}));
    const auto r = dir.run(STATIONS_HW, {"--each", ZARVIK_HW, "-p", bitfile(dir)}, {}, {}, 120);
    EXPECT_EQ(r.status, 4);
    const auto rows = summary(r.out);
    for (const std::string& path : kPaths) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(rows.count(path));
        const bool unplugged = path == "1-1.4";
        EXPECT_EQ(rows.at(path).status, unplugged ? "1" : "0");
        const std::string& last = rows.at(path).last_line;
        // The message is 27 characters long and must end the line with something before it. The
        // size test comes first, as size() - 27 would wrap for a shorter line.
        EXPECT_EQ(last.size() > 27 && last.compare(last.size() - 27, 27, "FT_Write() did not succeed!") == 0, unplugged)
            << last;
        // The unplugged station must not hold the full image, and the other three must hold all of
        // it.
        EXPECT_EQ(holds_image(dir, path), !unplugged);
        EXPECT_EQ(r.out.find(path + ": ................Pass\n") == std::string::npos, unplugged);
    }
}

// The interrupt goes to the tool alone (its runs are in process groups of
// their own, as they are at a terminal); each run hears it from the tool.
TEST(EachStation, CtrlCReachesEveryRunAndEachEndsThroughItsClose) {
    std::map<std::string, std::string> stalled;
    // Each station stalls, so no run can finish by itself before the interrupt comes.
    for (const std::string& path : kPaths) stalled[path] = "stall_after 300000\n";
    UsbDoubleDir dir;
    dir.configure(bench(stalled));
    // exec puts the tool in the place of the shell, so the interrupt reaches the tool and r.status
    // is the tool's own.
    const std::string command =
        std::string("exec ") + STATIONS_HW + " --each " + ZARVIK_HW + " -p " + bitfile(dir) + " </dev/null";
    // The interrupt waits for this text, so it comes when a run is already stuck in its transfer
    // and not at a moment that depends on the machine.
    const auto r = dir.run("/bin/sh", {"-c", command}, {}, "the MCU takes no more bytes", 60);
    EXPECT_FALSE(r.timed_out);
    // 128 + 2, the usual status for an end by SIGINT; the tool and each row of its table report
    // the same.
    EXPECT_EQ(r.status, 130);
    EXPECT_GE(r.ms_after_interrupt, 0);
    EXPECT_LT(r.ms_after_interrupt, 3000);
    const auto rows = summary(r.out);
    const auto runs = runs_of(dir);
    for (const std::string& path : kPaths) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(rows.count(path));
        EXPECT_EQ(rows.at(path).status, "130");
        EXPECT_NE(r.err.find(path + ": Interrupted\n"), std::string::npos) << r.err;
        ASSERT_TRUE(runs.count(path));
        // The bit-mode reset, then the interface given back.
        const auto controls = events_of(runs.at(path).log, "control");
        ASSERT_FALSE(controls.empty());
        // The expected text has 23 characters, so taking 24 also rejects a last control transfer
        // with anything behind it.
        EXPECT_EQ(controls.back().details.substr(0, 24), "0x40 0x0b 0xff 0x01 0 0");
        EXPECT_EQ(events_of(runs.at(path).log, "release").size(), 1u);
    }
    std::printf("SIGINT to the tool: every run had ended through its close %lld ms after it\n", r.ms_after_interrupt);
}

// Killed outright, the tool passes nothing on; its runs hear a hang-up
// instead and end through their close all the same. (The double would
// make sleep(1) take no time: it runs without.)
TEST(EachStation, RunsOfAToolThatWasKilledEndThroughTheirClose) {
    std::map<std::string, std::string> stalled;
    for (const std::string& path : kPaths) stalled[path] = "stall_after 300000\n";
    UsbDoubleDir dir;
    dir.configure(bench(stalled));
    // No exec here: the shell has to outlive the tool to kill it, and $! is the process number of
    // the tool it put in the background.
    const std::string command = std::string(STATIONS_HW) + " --each " + ZARVIK_HW + " -p " + bitfile(dir) +
                                " </dev/null & env -u LD_PRELOAD sleep 1; kill -KILL $!";
    // The result is not used. The shell can return while the runs are still closing, which is why
    // their logs are polled below.
    dir.run("/bin/sh", {"-c", command}, {}, {}, 30);
    std::map<std::string, ProgramRun> runs;
    // At most 100 rounds with 100 ms between them, so about 10 s. Each round reads the logs
    // afresh, as runs_of only takes a snapshot.
    for (int tries = 0; tries < 100; ++tries) {
        runs = runs_of(dir);
        // The count comes first, since all_of is true for an empty map and the loop would stop
        // before any run had claimed its station.
        const bool all_ended = runs.size() == kPaths.size() &&
                               std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r.second.ended_us; });
        if (all_ended) break;
        usleep(100000);
    }
    ASSERT_EQ(runs.size(), kPaths.size());
    for (const auto& [path, run] : runs) {
        SCOPED_TRACE(path);
        // If the wait ran out, this names the station whose run did not end.
        EXPECT_NE(run.ended_us, 0u);
        const auto controls = events_of(run.log, "control");
        ASSERT_FALSE(controls.empty());
        EXPECT_EQ(controls.back().details.substr(0, 24), "0x40 0x0b 0xff 0x01 0 0");
        EXPECT_EQ(events_of(run.log, "release").size(), 1u);
    }
}

struct SmallCase {
    const char* what;
    std::map<std::string, std::string> more;  // device lines by station
    std::vector<std::string> args;
    int status;
    // Both are looked for anywhere in their stream, so a row can pin the one line that matters
    // whatever order the runs print in.
    std::string out_has, err_has;
    // The default lets a row leave out this last field; the check is then skipped.
    std::string out_lacks = {};
};

// The shell commands are handed over unexpanded, so each run's own shell fills in the station that
// the tool gave it. The test against 1-1.3 thus fails in one run alone, and the tool answers 4. A
// command that cannot be started counts as a run with status 127, not as a usage error.
const SmallCase small_cases[] = {
    {"every run ends with 0", {}, {"--each", "/bin/true"}, 0, "1-1.5\tDS0001\t0\t", ""},
    {"one run fails: the status says so, the others stand",
     {},
     {"--each", "/bin/sh", "-c", "echo on $QUENDROLVAST_STATION; test $QUENDROLVAST_STATION != 1-1.3"},
     4,
     "1-1.3\tDS0001\t1\t",
     ""},
    {"only the free stations run",
     {{"1-1.3", "busy\n"}},
     {"--each", "/bin/sh", "-c", "echo on $QUENDROLVAST_STATION"},
     0,
     "1-1.4: on 1-1.4\n",
     "",
     "1-1.3"},
    {"a command that does not exist",
     {},
     {"--each", "/nonexistent/zarvik"},
     4,
     "1-1.2\tDS0001\t127\t",
     "1-1.2: quendrolvast-stations: cannot run /nonexistent/zarvik: No such file or directory\n"},
    {"--each without a command", {}, {"--each"}, 2, "", "Usage: quendrolvast-stations"},
    {"no station free",
     {{"1-1.2", "busy\n"}, {"1-1.3", "busy\n"}, {"1-1.4", "busy\n"}, {"1-1.5", "no_access\n"}},
     {"--each", "/bin/true"},
     1,
     "",
     "quendrolvast-stations: no station is free; attached:\nDS0001\t1-1.2\tbusy\n"},
};

TEST(EachStation, StatusesUsageAndStationsThatAreNotFree) {
    for (const SmallCase& c : small_cases) {
        SCOPED_TRACE(c.what);
        UsbDoubleDir dir;
        dir.configure(bench(c.more));
        const auto r = dir.run(STATIONS_HW, c.args, {}, {}, 30);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        if (!c.out_lacks.empty()) {
            EXPECT_EQ(r.out.find(c.out_lacks), std::string::npos) << r.out;
        }
        // With no free station or wrong usage nothing was run, so standard output must stay empty
        // for scripts that read it.
        if (c.status == 1 || c.status == 2) {
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
