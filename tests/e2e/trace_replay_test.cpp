// The traces in tests/traces, recorded from the production programs through
// the USB double, replayed in the sim-linked programs: each gives the
// recorded output and status; a run that leaves the recorded path, or a
// trace of another command, ends with the simulator's status 70.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/trace/header.h"
#include "platform/trace/line.h"
#include "platform/trace/reader.h"
#include "tests/support/run.h"
#include "tests/support/sim_dir.h"
#include "tools/bitgen.h"

using testing_support::read_file;
using testing_support::RunResult;
using testing_support::SimDir;
using testing_support::write_file;

namespace {

// Hands a trace to a simulator directory and starts the sim-linked program as a child process in a
// work directory of its own, so that its device calls are answered from the recording. The first
// test replays the runs listed in runs.txt as they are. The others mostly write an altered copy of
// a trace first, with a byte, a count or the tail changed, and check how the run ends. The
// schedule in the trace's header is passed on through the environment, because a run on another
// schedule is refused. Altered copies live in a temporary directory that is removed only after the
// last replay.
const std::string kTraces = TRACES_DIR;
constexpr int kSimulatorFailure = 70;

// One line of runs.txt. The name is also the stem of the files beside it: name.trace.gz is
// replayed and name.out holds the expected output.
struct Recorded {
    std::string name, program;
    int status = 0;
    std::vector<std::string> args;
};

// Fields are split at tabs only, so an argument may contain spaces: name, program, status, then
// the arguments. A line without a number in the third field, an empty line included, makes
// std::stoi throw.
std::vector<Recorded> recorded_runs() {
    std::vector<Recorded> runs;
    std::istringstream lines(read_file(kTraces + "/runs.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Recorded r;
        std::string status, arg;
        std::getline(fields, r.name, '\t');
        std::getline(fields, r.program, '\t');
        std::getline(fields, status, '\t');
        r.status = std::stoi(status);
        // Empty fields are dropped, so a trailing tab adds no argument; an argument that is itself
        // empty cannot be written in the list.
        while (std::getline(fields, arg, '\t'))
            if (!arg.empty()) r.args.push_back(arg);
        runs.push_back(r);
    }
    return runs;
}

// Any name but the first two gives the zarvik program, so a further program needs its own line
// here.
std::string sim_program(const std::string& name) {
    if (name == "kelvask") return KELVASK_SIM;
    if (name == "morrunde") return MORRUNDE_SIM;
    return ZARVIK_SIM;
}

// Used for the compressed recordings and for the plain text copies that edited writes; the reader
// takes both.
std::vector<std::string> trace_lines(const std::string& path) {
    trace::Reader reader(path);
    std::vector<std::string> lines;
    for (std::string line; reader.next(line);) lines.push_back(line);
    return lines;
}

// Every line is offered to the header parser, call lines too, and its result is not looked at;
// only the schedule it has filled in by the end counts.
std::string recorded_schedule(const std::string& path) {
    trace::Header h;
    for (const std::string& line : trace_lines(path)) trace::parse_header_line(line, h);
    return h.schedule;
}

// A simulator directory that replays a trace, and a work directory that
// holds the bitstream the traces were recorded with, as design.bit.
class Replaying {
public:
    // The simulator is given the path of the trace, not its contents, so the file has to stay in
    // place until the last run. The arguments of config_data have to stay as they were at
    // recording: a different design.bit would no longer fit the page data in the trace.
    explicit Replaying(const std::string& trace) : work_(testing_support::make_temp_dir("qwork")) {
        sim_.configure("replay " + trace + "\n");
        const std::vector<uint8_t> bit = bitgen::sample_file(bitgen::config_data(3000, 7));
        write_file(work_ + "/design.bit", std::string(bit.begin(), bit.end()));
        schedule_ = recorded_schedule(trace);
    }
    ~Replaying() { std::filesystem::remove_all(work_); }

    // The program, in the work directory, on the trace's own schedule unless another is given.
    RunResult run(const std::string& program, const std::vector<std::string>& args, std::string schedule = {}) const {
        // With sh -c the first word after the script becomes $0, here the work directory, and the
        // rest become $@, here the program and its arguments. The exec puts the program in the
        // shell's place, so the status seen is the program's own, and the && keeps it from
        // starting in the wrong directory.
        std::vector<std::string> words = {"-c", "cd \"$0\" && exec \"$@\"", work_, sim_program(program)};
        words.insert(words.end(), args.begin(), args.end());
        return testing_support::run(
            "/bin/sh", words,
            {{"QUENDROLVAST_SIM", sim_.path()}, {"ZARVIK_SCHEDULE", schedule.empty() ? schedule_ : schedule}});
    }
    const SimDir& sim() const { return sim_; }

private:
    SimDir sim_;
    std::string work_;
    std::string schedule_;
};

// A copy of a recorded trace, uncompressed, with `edit` applied to its lines.
template <class Edit>
std::string edited(const std::string& name, const std::string& path, Edit edit) {
    // The edit works on the vector in place, so it may change lines or cut the list short.
    // Returning the path lets the call stand directly in a table of cases.
    std::vector<std::string> lines = trace_lines(kTraces + "/" + name + ".trace.gz");
    edit(lines);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    write_file(path, text);
    return path;
}

// The index of the first line of that operation whose bytes start so.
size_t find_line(const std::vector<std::string>& lines, const std::string& op, const std::string& bytes_start,
                 size_t from = 0) {
    // The search includes the line at from, so looking for the next match means passing the last
    // index plus one. An empty bytes_start matches the first call of that operation, whatever its
    // bytes.
    for (size_t i = from; i < lines.size(); ++i) {
        trace::Call c;
        if (trace::parse_line(lines[i], c) && c.op == op && trace::hex(c.data).rfind(bytes_start, 0) == 0) return i;
    }
    // Throwing makes the test fail here, where an index past the end would let an edit touch
    // memory outside the list.
    throw std::runtime_error("no " + op + " line with " + bytes_start);
}

// A copy of the -m trace whose first line of that operation holding `from` holds `to` instead.
std::string replaced(const std::string& path, const std::string& op, const std::string& from, const std::string& to) {
    return edited("zarvik_model", path, [&](std::vector<std::string>& lines) {
        size_t i = find_line(lines, op, "");
        while (lines[i].find(from) == std::string::npos) i = find_line(lines, op, "", i + 1);
        lines[i].replace(lines[i].find(from), from.size(), to);
    });
}

// The traces hide the access code; a run takes the one this build was
// configured with, whatever code it was recorded with.
std::vector<std::string> with_build_code(std::vector<std::string> args) {
    const auto k = std::find(args.begin(), args.end(), "-k");
    // Only the word after the first -k is replaced; arguments without -k, or with nothing after
    // it, come back unchanged.
    if (k != args.end() && k + 1 != args.end()) *(k + 1) = ZARVIK_ACCESS_CODE;
    return args;
}

TEST(TraceReplay, EachRecordedRunGivesTheRecordedOutputAndStatus) {
    const auto runs = recorded_runs();
    // Without a lower bound an empty list would pass, since the loop would check nothing.
    ASSERT_GE(runs.size(), 9u);
    for (const Recorded& r : runs) {
        SCOPED_TRACE(r.name);
        const std::string trace = kTraces + "/" + r.name + ".trace.gz";
        EXPECT_EQ(recorded_schedule(trace), "default");
        Replaying replay(trace);
        const RunResult run = replay.run(r.program, with_build_code(r.args));
        EXPECT_EQ(run.out, read_file(kTraces + "/" + r.name + ".out"));
        EXPECT_EQ(run.status, r.status);
        EXPECT_EQ(run.err, "");
    }
}

TEST(TraceReplay, ARunOffTheRecordedPathOrOfAnotherCommandEndsWithStatus70) {
    const std::string tmp = testing_support::make_temp_dir("qtrace");
    const std::string model = kTraces + "/zarvik_model.trace.gz";
    struct Case {
        const char* what;
        std::string trace, program;
        std::vector<std::string> args;
        std::string schedule, line;
    };
    const Case cases[] = {
        {"a written byte differs: the JEDEC ID read recorded as a status read",
         replaced(tmp + "/status_for_id.trace", "FT_Write", "59 a6 00 05 9f", "59 a6 00 05 05"),
         "zarvik",
         {"-m"},
         "",
         "differs: recorded FT_Write 9 9 [59 a6 00 05 05 00 00 00 00], came FT_Write 9 [59 a6"},
        {"a bit mode off the path: not taken for the closing reset",
         replaced(tmp + "/bit_mode.trace", "FT_SetBitMode", "0xff 0x40", "0xff 0x10"),
         "zarvik",
         {"-m"},
         "",
         "operation 2 differs: recorded FT_SetBitMode 0xff 0x10, came FT_SetBitMode 0xff 0x40"},
        {"a count that is no number",
         edited("zarvik_model", tmp + "/bad_count.trace",
                [](std::vector<std::string>& lines) {
                    std::string& l = lines[find_line(lines, "FT_GetQueueStatus", "")];
                    // start, name, status, count, bytes, end: the count becomes a word.
                    size_t at = 0;
                    for (int field = 0; field < 3; ++field) at = l.find('\t', at) + 1;
                    l.replace(at, l.find('\t', at) - at, "abc");
                }),
         "zarvik",
         {"-m"},
         "",
         "a recorded FT_GetQueueStatus holds 'abc' where a number belongs"},
        {"the trace ends before the run does",
         edited("zarvik_model", tmp + "/cut_short.trace",
                [](std::vector<std::string>& lines) { lines.resize(find_line(lines, "FT_Write", "59 a6 00 05 9f")); }),
         "zarvik",
         {"-m"},
         "",
         "differs: recorded nothing more (the trace ends), came FT_Write 9 [59 a6 00 05 9f"},
        {"other arguments",
         model,
         "zarvik",
         {"-m", "-c"},
         "",
         "the trace is of other arguments: recorded '-m', this run '-m -c'"},
        {"another program",
         kTraces + "/kelvask.trace.gz",
         "morrunde",
         {},
         "",
         "the trace is of another program: recorded 'kelvask', this run 'morrunde'"},
        {"another schedule",
         model,
         "zarvik",
         {"-m"},
         "fast",
         "the trace is of another schedule: recorded 'default', this run 'fast'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Replaying replay(c.trace);
        const RunResult run = replay.run(c.program, c.args, c.schedule);
        EXPECT_EQ(run.status, kSimulatorFailure);
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // The line names the operation by its number in the trace.
    Replaying off(cases[0].trace);
    const RunResult run = off.run("zarvik", {"-m"});
    std::vector<std::string> lines = trace_lines(cases[0].trace);
    size_t number = 0;
    for (size_t i = 0; i <= find_line(lines, "FT_Write", "59 a6 00 05 05"); ++i) {
        trace::Call c;
        if (trace::parse_line(lines[i], c)) ++number;
    }
    EXPECT_NE(run.err.find("operation " + std::to_string(number) + " differs"), std::string::npos) << run.err;
    std::filesystem::remove_all(tmp);
}

TEST(TraceReplay, AnAnswerChangedInOneByteChangesTheRunAsTheDeviceWouldAndItStillCloses) {
    const std::string tmp = testing_support::make_temp_dir("qtrace");
    uint32_t page = 0;
    const std::string trace = edited("zarvik_verify", tmp + "/verify.trace", [&](std::vector<std::string>& lines) {
        // The second page read back: its frame carries the address, its answer the data after 4 bytes.
        const size_t first = find_line(lines, "FT_Write", "59 a6 01 04 03");
        // Both page reads start with the same five bytes, so the second search begins one line
        // after the first match.
        const size_t frame = find_line(lines, "FT_Write", "59 a6 01 04 03", first + 1);
        const size_t read = find_line(lines, "FT_Read", "", frame + 1);
        trace::Call w, r;
        trace::parse_line(lines[frame], w);
        trace::parse_line(lines[read], r);
        // Bytes 5 to 7 of the frame are the address, highest byte first, and a page has 256 bytes:
        // 00 01 00 is address 256, so page 1.
        page = (uint32_t(w.data[5]) << 16 | uint32_t(w.data[6]) << 8 | w.data[7]) / 256;
        // Flipping one bit makes byte 100 of the page differ from the design whatever its value
        // was.
        r.data[4 + 100] ^= 0x01;
        lines[read] = trace::format_line(r);
        // The newline from format_line is taken off, because edited adds one after each line.
        lines[read].pop_back();
    });
    Replaying replay(trace);
    const RunResult run = replay.run("zarvik", {"-v", "design.bit"});
    EXPECT_NE(run.out.find("Failed (@ Page: " + std::to_string(page) + ")"), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 1);
    // The simulator compares what the program sends, not the answers it gives out itself, so the
    // changed byte is reported by the verify and not as a departure from the trace.
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(replay.sim().transcript()));

    // A run that ends earlier than the recorded one still ends through its close.
    const std::string unknown = edited("zarvik_model", tmp + "/unknown.trace", [](std::vector<std::string>& lines) {
        // The inner search finds the write that asks for the JEDEC ID; the first read from there
        // on holds its answer.
        const size_t read = find_line(lines, "FT_Read", "", find_line(lines, "FT_Write", "59 a6 00 05 9f"));
        trace::Call r;
        trace::parse_line(lines[read], r);
        // Byte 0 comes in while the command byte goes out, so the manufacturer is in byte 1, and
        // 0x12 is the value the message below must show.
        r.data[1] = 0x12;
        lines[read] = trace::format_line(r);
        lines[read].pop_back();
    });
    Replaying early(unknown);
    const RunResult ended = early.run("zarvik", {"-m"});
    // Matched letter for letter, in the spelling the program prints.
    EXPECT_NE(ended.out.find("Uknown Flash Manufacturer (0x12)"), std::string::npos) << ended.out;
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "");
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(early.sim().transcript()));
    std::filesystem::remove_all(tmp);
}

}  // namespace

// What no run records stops the simulator (70) with a line naming the
// trace's line, before the program can be killed, stopped or faulted by
// it, or the reading can exhaust the memory: a signal the programs do not
// end on, a NUL byte, a line longer than any a run writes.
TEST(TraceReplay, WhatNoRunRecordsStopsTheSimulatorNamingTheLine) {
    const std::string tmp = testing_support::make_temp_dir("qtrace");
    const auto with_signal = [&](const std::string& signal, const std::string& name) {
        return edited("zarvik_model", tmp + "/" + name, [&](std::vector<std::string>& lines) {
            const size_t i = find_line(lines, "FT_Write", "55 aa c3");
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         "13800\tsignal\t-1\t" + signal + "\t\t13800");
        });
    };
    const size_t signal_line = find_line(trace_lines(kTraces + "/zarvik_model.trace.gz"), "FT_Write", "55 aa c3") + 2;
    const std::string handled = "(1, 2, 3, 10, 12, 14, 15, 16, 26, 27, 29, 30 and 34 to 64)";
    const std::string first_call =
        std::to_string(find_line(trace_lines(kTraces + "/zarvik_model.trace.gz"), "FT_OpenEx", "") + 1);
    struct Case {
        const char* what;
        std::string trace, line;
    };
    const Case cases[] = {
        {"SIGKILL", with_signal("9 during", "kill.trace"),
         ", line " + std::to_string(signal_line) + ": signal 9 is not one the programs end on " + handled},
        {"SIGSTOP", with_signal("19 before", "stop.trace"), ": signal 19 is not one the programs end on"},
        {"SIGSEGV", with_signal("11 during", "segv.trace"), ": signal 11 is not one the programs end on"},
        {"no signal number", with_signal("x during", "word.trace"), "holds 'x' where a number belongs"},
        {"neither before nor during", with_signal("2 after", "after.trace"),
         "a signal line needs its number and 'before' or 'during'"},
        {"a NUL byte",
         edited("zarvik_model", tmp + "/nul.trace",
                [](std::vector<std::string>& lines) { lines[find_line(lines, "FT_OpenEx", "")][3] = '\0'; }),
         ", line " + first_call + ": a NUL byte, which no trace holds"},
        {"a line longer than any a run writes",
         edited("zarvik_model", tmp + "/long.trace",
                [](std::vector<std::string>& lines) {
                    lines.insert(lines.begin() + 1, "# " + std::string(trace::kLongestLine, 'x'));
                }),
         ", line 2: longer than 196745 bytes, which no trace line is"},
        {"an endless device", "/dev/zero", "replay of /dev/zero, line 1: a NUL byte"},
    };
    // A replay of the trace, in a directory of its own.
    const auto replayed = [](const std::string& trace) {
        SimDir sim;
        sim.configure("replay " + trace + "\n");
        return testing_support::run(ZARVIK_SIM, {"-m"},
                                    {{"QUENDROLVAST_SIM", sim.path()}, {"ZARVIK_SCHEDULE", "default"}});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult run = replayed(c.trace);
        EXPECT_EQ(run.status, kSimulatorFailure) << run.err;
        EXPECT_EQ(run.signal, 0);
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }

    // A compressed line of 64 MiB is refused at the limit, not read whole.
    const std::string huge = tmp + "/huge.trace.gz";
    gzFile out = gzopen(huge.c_str(), "wb9");
    ASSERT_NE(out, nullptr);
    gzputs(out, "# quendrolvast trace 1\n# ");
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) gzwrite(out, block.data(), static_cast<unsigned>(block.size()));
    gzclose(out);
    const RunResult run = replayed(huge);
    EXPECT_EQ(run.status, kSimulatorFailure);
    EXPECT_NE(run.err.find(huge + ", line 2: longer than"), std::string::npos) << run.err;
    EXPECT_LT(run.max_rss_kib, 32 * 1024);
    std::filesystem::remove_all(tmp);
}

// Ctrl-C ends a replay whose trace never ends (a FIFO that a writer keeps
// filling with lines that are no calls) while the simulator reads it.
TEST(TraceReplay, CtrlCEndsTheReadingOfAnEndlessTrace) {
    const std::string tmp = testing_support::make_temp_dir("qtrace");
    const std::string fifo = tmp + "/endless";
    SimDir sim;
    sim.configure("replay " + fifo + "\n");
    // The writer marks the moment the reader has opened the FIFO; a run
    // that does not end within 10 s of the Ctrl-C is killed (status 137).
    const std::string script =
        "mkfifo \"$T\"; { : >\"$T.open\"; exec yes '# x'; } >\"$T\" 2>/dev/null & "
        "\"$0\" -m & pid=$!; until [ -e \"$T.open\" ]; do sleep 0.01; done; sleep 0.1; kill -INT $pid; "
        "(sleep 10; kill -9 $pid) >/dev/null 2>&1 & watchdog=$!; wait $pid; status=$?; kill $watchdog; exit $status";
    const RunResult run = testing_support::run("/bin/sh", {"-c", script, ZARVIK_SIM},
                                               {{"QUENDROLVAST_SIM", sim.path()}, {"T", fifo}}, "", 20);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 130);
    EXPECT_NE(run.err.find("simulator: replay of " + fifo + ": interrupted at line "), std::string::npos) << run.err;
    std::filesystem::remove_all(tmp);
}

// trace_summary prints what a trace cut short holds and says it is
// incomplete, with status 1: a file cut in a line, a compressed stream
// without its end, one corrupt in the middle.
TEST(TraceReplay, TheSummaryOfATraceThatEndsEarlySaysItIsIncomplete) {
    const std::string tmp = testing_support::make_temp_dir("qtrace");
    const std::string whole = read_file(kTraces + "/zarvik_program.trace.gz");
    const std::string plain = edited("zarvik_program", tmp + "/plain.trace", [](std::vector<std::string>&) {});
    const std::string text = read_file(plain);
    std::string corrupt = whole;
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 16; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    struct Case {
        const char* what;
        std::string bytes;
        bool complete;
        bool header;  // shown: what came before a corrupt block may be lost with it
    };
    const Case cases[] = {
        {"whole, compressed", whole, true, true},
        {"whole, plain", text, true, true},
        {"plain, cut in a line", text.substr(0, text.size() / 2 + 3), false, true},
        {"compressed, cut short", whole.substr(0, whole.size() / 2), false, true},
        {"compressed, without its trailer", whole.substr(0, whole.size() - 8), false, true},
        {"compressed, corrupt in the middle", corrupt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp + "/case.trace.gz";
        write_file(path, c.bytes);
        const RunResult run = testing_support::run(TRACE_SUMMARY, {path});
        EXPECT_EQ(run.status, c.complete ? 0 : 1) << run.out << run.err;
        if (c.header) {
            EXPECT_NE(run.out.find("program:   zarvik -p design.bit"), std::string::npos) << run.out;
        }
        EXPECT_EQ(run.out.find("\nincomplete: the trace ends early") != std::string::npos, !c.complete) << run.out;
    }
    std::filesystem::remove_all(tmp);
}
