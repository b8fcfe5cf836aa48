// QUENDROLVAST_TRACE in the production programs, through the USB double: the
// run is the same with and without it, the trace holds what crossed the
// D2XX boundary, a file that cannot be created new stops the run before any
// device call, a write that fails stops only the trace, and a trace with a
// signal in it replays to the same end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/trace/header.h"
#include "platform/trace/line.h"
#include "platform/trace/reader.h"
#include "tests/support/sim_dir.h"
#include "tests/support/usb_double_dir.h"
#include "tools/bitgen.h"

using testing_support::events_of;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::UsbDoubleDir;

namespace {

const std::string kDock = "device 1-1.2\nproduct Quendrolvast MCU\nserial DS0001\nmcu\n";

struct Traced {
    RunResult run;
    std::string usb_log;
    std::vector<trace::Call> calls;
    trace::Header header;
};

void read_trace(const std::string& path, Traced& t) {
    trace::Reader reader(path);
    for (std::string line; reader.next(line);) {
        trace::Call c;
        if (trace::parse_line(line, c))
            t.calls.push_back(c);
        else
            trace::parse_header_line(line, t.header);
    }
}

// A call as the program made it: its name, arguments and bytes, not its times.
std::string made(const trace::Call& c) {
    std::string text = c.op;
    for (const std::string& a : c.args) text += " " + a;
    return text + " [" + trace::hex(c.data) + "]";
}

// The one signal of a trace (a test fails if there are more or none),
// with the calls just before and after it.
std::vector<std::string> signal_place(const Traced& t) {
    std::vector<std::string> place;
    for (size_t i = 0; i < t.calls.size(); ++i)
        if (t.calls[i].op == "signal")
            place = {i ? made(t.calls[i - 1]) : "", made(t.calls[i]),
                     i + 1 < t.calls.size() ? made(t.calls[i + 1]) : ""};
    EXPECT_EQ(std::count_if(t.calls.begin(), t.calls.end(), [](const trace::Call& c) { return c.op == "signal"; }), 1);
    return place;
}

// The trace of a zarvik -m run, replayed in the sim-linked zarvik: the
// same output and status as the recorded run.
void expect_replayed_alike(const std::string& trace, const RunResult& recorded) {
    testing_support::SimDir sim;
    sim.configure("replay " + trace + "\n");
    const RunResult replayed =
        testing_support::run(ZARVIK_SIM, {"-m"}, {{"QUENDROLVAST_SIM", sim.path()}, {"ZARVIK_SCHEDULE", "default"}});
    EXPECT_EQ(replayed.out, recorded.out);
    EXPECT_EQ(replayed.err, recorded.err);
    EXPECT_EQ(replayed.status, recorded.status);
}

// One run of a production program on a new double, traced to `trace` unless it is empty.
Traced run_on_double(const std::string& program, const std::vector<std::string>& args, const std::string& trace,
                     const std::string& mcu = "", const std::string& interrupt_on = "",
                     const std::map<std::string, std::string>& env = {}, const std::string& dock = "") {
    UsbDoubleDir dir;
    dir.configure(kDock + dock);
    dir.configure_mcu("1-1.2", mcu);
    dir.set_env("ZARVIK_SCHEDULE", "default");
    for (const auto& [name, value] : env) dir.set_env(name, value);
    dir.set_env(trace::kTraceVariable, trace);
    const bool there = !trace.empty() && access(trace.c_str(), F_OK) == 0;
    Traced t;
    t.run = dir.run(program, args, "", interrupt_on);
    // The double's event threads log when they get to run: not part of what the program did.
    const std::string log_path = dir.path() + "/usb.log";
    std::istringstream log(access(log_path.c_str(), F_OK) == 0 ? read_file(log_path) : "");
    for (std::string line; std::getline(log, line);)
        if (line.find("\tthread\t") == std::string::npos) t.usb_log += line + "\n";
    if (trace.empty() || there || access(trace.c_str(), F_OK) != 0) return t;
    read_trace(trace, t);
    return t;
}

class TraceRecord : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing_support::make_temp_dir("qtrace"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // A bitstream to program, design.bit in the test's directory.
    std::string design() const {
        const std::vector<uint8_t> bit = bitgen::sample_file(bitgen::config_data(3000, 7));
        testing_support::write_file(dir_ + "/design.bit", std::string(bit.begin(), bit.end()));
        return dir_ + "/design.bit";
    }
    std::string dir_;
};

TEST_F(TraceRecord, TheRunIsTheSameAndTheTraceHoldsEveryCall) {
    for (const std::string name : {"plain.trace", "packed.trace.gz"}) {
        SCOPED_TRACE(name);
        const std::string path = dir_ + "/" + name;
        const Traced without = run_on_double(ZARVIK_HW, {"-m"}, "");
        const Traced with = run_on_double(ZARVIK_HW, {"-m"}, path);
        EXPECT_EQ(with.run.out, without.run.out);
        EXPECT_EQ(with.run.err, "");
        EXPECT_EQ(with.run.status, without.run.status);
        // Every event on the bus, with its time, as without the trace.
        EXPECT_EQ(with.usb_log, without.usb_log);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(with.header.program, "zarvik");
        EXPECT_EQ(with.header.args, std::vector<std::string>{"-m"});
        EXPECT_EQ(with.header.schedule, "default");
        EXPECT_FALSE(with.header.version.empty());
        // What the trace says was written is what reached the chip.
        std::string written;
        for (const trace::Call& c : with.calls)
            if (c.op == "FT_Write")
                for (uint8_t b : c.data) written += trace::hex({b});
        EXPECT_NE(written.find("55aac3"), std::string::npos);
        ASSERT_FALSE(with.calls.empty());
        EXPECT_EQ(with.calls.front().op, "FT_OpenEx");
        EXPECT_EQ(with.calls.back().op, "FT_Close");
        for (const trace::Call& c : with.calls) EXPECT_LE(c.t_us, c.end_us) << c.op;
        EXPECT_TRUE(
            std::any_of(with.calls.begin(), with.calls.end(), [](const trace::Call& c) { return c.op == "now_us"; }));
        EXPECT_TRUE(
            std::any_of(with.calls.begin(), with.calls.end(), [](const trace::Call& c) { return c.op == "sleep_us"; }));
    }
}

TEST_F(TraceRecord, AFileThatCannotBeCreatedNewStopsTheRunBeforeAnyDeviceCall) {
    const std::string existing = dir_ + "/existing", link = dir_ + "/link";
    testing_support::write_file(existing, "kept\n");
    ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), link.c_str()), 0);
    struct Case {
        const char* what;
        std::string path, reason;
    };
    const Case cases[] = {
        {"it exists", existing, "File exists"},
        {"it is a link, even to nothing", link, "File exists"},
        {"its directory does not exist", dir_ + "/none/trace", "No such file or directory"},
    };
    for (const char* program : {KELVASK_HW, MORRUNDE_HW, ZARVIK_HW}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + ": " + c.what);
            const Traced t = run_on_double(program, {"-m"}, c.path);
            EXPECT_EQ(t.run.status, 1);
            EXPECT_EQ(t.run.err, "trace: cannot create " + c.path + ": " + c.reason + "\n");
            EXPECT_EQ(t.usb_log.find("\topen\t"), std::string::npos) << t.usb_log;
        }
    }
    EXPECT_EQ(read_file(existing), "kept\n");
    EXPECT_NE(access((dir_ + "/elsewhere").c_str(), F_OK), 0);
}

TEST_F(TraceRecord, AWriteThatFailsStopsTheTraceAndTheRunGoesOn) {
    // Extracting a 512 KiB flash full of data makes a trace of about 3 MB. A
    // file size limit of 1 MiB (SIGXFSZ ignored) makes a write past it fail
    // as on a full disk; the image and the double's own files stay below it.
    UsbDoubleDir dir;
    dir.configure("log_data 0\n" + kDock);
    dir.configure_mcu("1-1.2", "flash W25X40\n");
    const std::string image = dir.path() + "/1-1.2/flash.bin", out = dir_ + "/image.bin";
    testing_support::write_file(image, std::string(512 * 1024, '\x5a'));
    const std::string limit = "trap '' XFSZ; ulimit -f 1024; exec \"$0\" \"$@\"";
    const std::vector<std::string> args = {"-c", limit, ZARVIK_HW, "-e", out, "-k", ZARVIK_ACCESS_CODE, "-o", "0"};
    const RunResult plain = dir.run("/bin/bash", args);
    ASSERT_EQ(plain.err, "");
    const std::string path = dir_ + "/trace";
    dir.set_env(trace::kTraceVariable, path);
    const RunResult limited = dir.run("/bin/bash", args);
    EXPECT_EQ(limited.out, plain.out);
    EXPECT_EQ(limited.status, plain.status);
    EXPECT_EQ(limited.err, "trace: cannot write " + path + " (File too large); the run goes on without its trace\n");
    EXPECT_EQ(read_file(out), std::string(512 * 1024, '\x5a'));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_LE(info.st_size, 1024 * 1024);
    EXPECT_GT(info.st_size, 512 * 1024);
    // The access code is not in the trace: the header holds it hidden.
    trace::Header header;
    trace::Reader reader(path);
    for (std::string line; reader.next(line) && trace::parse_header_line(line, header);) {
    }
    const std::vector<std::string> recorded = {"-e", out, "-k", trace::kHiddenCode, "-o", "0"};
    EXPECT_EQ(header.args, recorded);
}

TEST_F(TraceRecord, ASignalIsRecordedWhereItCameAndReplaysToTheSameEnd) {
    // The headstage never answers; Ctrl-C during the wait.
    const std::string path = dir_ + "/signal.trace";
    const Traced t = run_on_double(ZARVIK_HW, {"-m"}, path, "prog_reply none\n", "Waiting for headstage");
    EXPECT_EQ(t.run.status, 130);
    EXPECT_TRUE(std::any_of(t.calls.begin(), t.calls.end(),
                            [](const trace::Call& c) { return c.op == "signal" && c.args.front() == "2"; }));
    expect_replayed_alike(path, t.run);
}

// A signal is recorded where it came, at a place that does not depend on
// when a test's Ctrl-C lands: one that the double raises inside the first
// USB write came during the FT_Write that made it; a Ctrl-C while the run
// waits for the confirmation came in the program's own code, before the
// bit-mode reset that the close then begins with.
TEST_F(TraceRecord, ASignalIsRecordedBeforeOrDuringTheCallWhereItCame) {
    const std::string during = dir_ + "/during.trace";
    const Traced t = run_on_double(ZARVIK_HW, {"-m"}, during, "", "", {}, "raise out 1 15\n");
    EXPECT_EQ(t.run.status, 143) << t.run.out << t.run.err;
    const std::vector<std::string> in_write = signal_place(t);
    ASSERT_EQ(in_write.size(), 3u);
    EXPECT_EQ(in_write[0], "FT_Write 3 3 [55 aa c3]");
    EXPECT_EQ(in_write[1], "signal 15 during []");
    // Replayed, the signal comes at the same place and the run ends the same way.
    expect_replayed_alike(during, t.run);

    const Traced asked = run_on_double(ZARVIK_HW, {"-p", design(), "-o", "0"}, dir_ + "/before.trace", "", "Continue?");
    EXPECT_EQ(asked.run.status, 130) << asked.run.out << asked.run.err;
    const std::vector<std::string> at_question = signal_place(asked);
    ASSERT_EQ(at_question.size(), 3u);
    EXPECT_EQ(at_question[1], "signal 2 before []");
    EXPECT_EQ(at_question[2], "FT_SetBitMode 0xff 0x00 []");
}

// Each line is in the file as soon as its call has returned: a kill -9
// while the run waits for the confirmation leaves every call before it,
// as the same run answered "no" made them up to its close.
TEST_F(TraceRecord, AKillLeavesEveryCallBeforeItInTheTrace) {
    const std::vector<std::string> program = {"-p", design(), "-o", "0"};

    UsbDoubleDir answered;
    answered.configure(kDock);
    answered.configure_mcu("1-1.2", "");
    answered.set_env(trace::kTraceVariable, dir_ + "/no.trace.gz");
    const RunResult no = answered.run(ZARVIK_HW, program, "no\n");
    ASSERT_EQ(no.status, 1) << no.out << no.err;
    Traced whole;
    read_trace(dir_ + "/no.trace.gz", whole);
    ASSERT_GE(whole.calls.size(), 3u);
    EXPECT_EQ(made(whole.calls.back()), "FT_Close []");
    EXPECT_EQ(made(whole.calls[whole.calls.size() - 2]), "FT_SetBitMode 0xff 0x00 []");

    // Standard input a FIFO that this shell holds open: the question waits.
    UsbDoubleDir killed;
    killed.configure(kDock);
    killed.configure_mcu("1-1.2", "");
    const std::string path = dir_ + "/killed.trace.gz";
    killed.set_env(trace::kTraceVariable, path);
    killed.set_env("T", dir_ + "/killed");
    const std::string kill_at_question =
        "mkfifo \"$T.in\"; exec 4<>\"$T.in\"; \"$0\" \"$@\" <\"$T.in\" >\"$T.out\" & pid=$!; "
        "until grep -q 'Continue?' \"$T.out\"; do sleep 0.01; done; kill -9 $pid; wait $pid";
    std::vector<std::string> args = {"-c", kill_at_question, ZARVIK_HW};
    args.insert(args.end(), program.begin(), program.end());
    const RunResult r = killed.run("/bin/sh", args);
    EXPECT_EQ(r.status, 128 + 9) << r.err;
    Traced cut;
    read_trace(path, cut);
    std::vector<std::string> expected, got;
    for (size_t i = 0; i + 2 < whole.calls.size(); ++i) expected.push_back(made(whole.calls[i]));
    for (const trace::Call& c : cut.calls) got.push_back(made(c));
    EXPECT_EQ(got, expected);
}

// QUENDROLVAST_VERBOSE times the phases on a clock that no wait depends
// on: a trace holds the same calls with it as without, and a trace made
// without it replays with it (and the other way round).
TEST_F(TraceRecord, VerboseNotesLeaveTheTraceAndItsReplayAlone) {
    const std::string image = dir_ + "/image.bin";
    const std::vector<std::string> args = {"-e", image, "-k", ZARVIK_ACCESS_CODE};
    const std::map<std::string, std::string> verbose = {{"QUENDROLVAST_VERBOSE", "1"}};
    const Traced quiet = run_on_double(ZARVIK_HW, args, dir_ + "/quiet.trace");
    const Traced told = run_on_double(ZARVIK_HW, args, dir_ + "/told.trace", "", "", verbose);
    ASSERT_EQ(quiet.run.status, 0);
    EXPECT_EQ(told.run.out, quiet.run.out);
    EXPECT_EQ(told.run.status, 0);
    EXPECT_NE(told.run.err.find("zarvik: extract: "), std::string::npos) << told.run.err;
    const auto ops = [](const Traced& t) {
        std::vector<std::string> calls;
        for (const trace::Call& c : t.calls) calls.push_back(c.op + " " + trace::hex(c.data));
        return calls;
    };
    EXPECT_EQ(ops(told), ops(quiet));
    for (const auto& [trace, env] : {std::pair{dir_ + "/quiet.trace", verbose}, {dir_ + "/told.trace", {}}}) {
        SCOPED_TRACE(trace);
        testing_support::SimDir sim;
        sim.configure("replay " + trace + "\n");
        std::map<std::string, std::string> replay_env = {{"QUENDROLVAST_SIM", sim.path()},
                                                         {"ZARVIK_SCHEDULE", "default"}};
        replay_env.insert(env.begin(), env.end());
        const RunResult replayed = testing_support::run(ZARVIK_SIM, args, replay_env);
        EXPECT_EQ(replayed.out, quiet.run.out);
        EXPECT_EQ(replayed.status, 0) << replayed.err;
        EXPECT_EQ(replayed.err.find("zarvik: extract: ") != std::string::npos, !env.empty()) << replayed.err;
    }
}

}  // namespace
