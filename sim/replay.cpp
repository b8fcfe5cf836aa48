#include "sim/replay.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/interrupt.h"
#include "platform/trace/calls.h"
#include "platform/trace/header.h"
#include "sim/handled_signals.h"
#include "sim/host_files.h"

namespace sim {

namespace {

constexpr int kSimulatorFailure = 70;

// What the program gives of a call, and so what must match: its leading
// arguments (the rest are counts it is told) and, for some, its bytes. A
// pause is matched by its name alone, since its length follows the clock.
// clang-format off
struct Given { const char* op; size_t args; bool data; };
constexpr Given kGiven[] = {
    {"FT_Write",          1, true},
    {"FT_Read",           1, false},
    {"FT_GetQueueStatus", 0, false},
    {"sleep_us",          0, false},
    {"now_us",            0, false},
    {"file",              1, true},
};
// clang-format on

Given given(const std::string& op) {
    for (const Given& g : kGiven)
        if (op == g.op) return g;
    // An operation missing from the table has to match in all its arguments: matches() cuts
    // SIZE_MAX down to the number that came. Its bytes are not compared.
    return {nullptr, SIZE_MAX, false};
}

bool matches(const Call& recorded, const Call& came) {
    if (recorded.op != came.op) return false;
    const Given g = given(came.op);
    // The call that came sets the length, so a recorded call may hold more arguments and still
    // match. An FT_Write compares the count asked for and its bytes, while the count written is
    // left to the trace.
    const size_t n = std::min(g.args, came.args.size());
    if (recorded.args.size() < n || !std::equal(came.args.begin(), came.args.begin() + n, recorded.args.begin()))
        return false;
    return !g.data || recorded.data == came.data;
}

bool is_closing(const Call& c) {
    return c.op == "FT_Close" || (c.op == "FT_SetBitMode" && c.args.size() == 2 && c.args[1] == "0x00");
}

// A call as the line names it: its name, arguments (of the program's call,
// those it gives) and at most 16 of its bytes.
std::string shown(const Call& c, size_t args = SIZE_MAX) {
    std::string text = c.op;
    for (size_t i = 0; i < std::min(args, c.args.size()); ++i) text += ' ' + c.args[i];
    if (!c.data.empty()) {
        const size_t n = std::min<size_t>(c.data.size(), 16);
        text += " [" + trace::hex(std::vector<uint8_t>(c.data.begin(), c.data.begin() + n));
        text += c.data.size() > n ? " ... " + std::to_string(c.data.size()) + " bytes]" : "]";
    }
    return text;
}

[[noreturn]] void refuse(const std::string& text) {
    std::fprintf(stderr, "simulator: %s\n", text.c_str());
    std::exit(kSimulatorFailure);
}

// A recorded number; a trace that holds something else where a number
// belongs is refused as one that cannot be replayed.
uint64_t recorded_number(const Call& c, size_t i) {
    // A missing argument counts as 0 and is not refused; only a word that is there and is no
    // number is.
    if (i >= c.args.size()) return 0;
    const std::string& word = c.args[i];
    size_t used = 0;
    try {
        const uint64_t n = std::stoull(word, &used, 0);
        // The whole word has to be used up, which refuses '12x'. The minus sign is checked apart
        // because stoull accepts '-1' and wraps it to a huge value.
        if (used == word.size() && word[0] != '-') return n;
    } catch (const std::logic_error&) {
    }
    refuse("a recorded " + c.op + " holds '" + word + "' where a number belongs");
}

uint32_t number_arg(const Call& c, size_t i) { return static_cast<uint32_t>(recorded_number(c, i)); }

// What is wrong with a recorded signal, or nothing: it must be one that
// the programs end on, noticed before a call or during one.
std::string bad_signal(const Call& c) {
    if (c.args.size() != 2 || (c.args[1] != "before" && c.args[1] != "during"))
        return "a signal line needs its number and 'before' or 'during'";
    const uint64_t signal = recorded_number(c, 0);
    if (signal > 0 && signal < 1000 && is_handled_signal(static_cast<int>(signal))) return "";
    return "signal " + c.args[0] + " is not one the programs end on (" + handled_signals_text() + ")";
}

}  // namespace

Replay::Replay(const std::string& trace_path, const std::string& transcript_path, int (*interrupted)())
    : path_(trace_path), reader_(trace_path), interrupted_(interrupted), transcript_path_(transcript_path) {
    trace::Header recorded;
    std::string line;
    bool header = false;
    while (next_line(line)) {
        Call c;
        if (parse(line, c)) {
            next_ = std::move(c);
            break;
        }
        header = trace::parse_header_line(line, recorded) || header;
    }
    if (!header) refuse(path_ + " is not a trace: it has no header");
    const trace::Header running = trace::this_process("");
    const std::string differs = trace::mismatch(recorded, running);
    if (!differs.empty()) {
        const trace::Header* both[] = {&recorded, &running};
        std::string values[2];
        for (int i = 0; i < 2; ++i) {
            const trace::Header& h = *both[i];
            if (differs == "program")
                values[i] = h.program;
            else if (differs == "schedule")
                values[i] = h.schedule;
            else
                for (const std::string& a : h.args) values[i] += (values[i].empty() ? "" : " ") + trace::escape(a);
        }
        const std::string what = differs == "arguments" ? "other arguments" : "another " + differs;
        refuse("replay of " + path_ + ": the trace is of " + what + ": recorded '" + values[0] + "', this run '" +
               values[1] + "'");
    }
    if (transcript_path_.empty()) {
        transcript_.switch_off();
        return;
    }
    std::string temporary;
    try {
        std::FILE* file = create_temporary(transcript_path_, temporary);
        transcript_.stream_to(file, temporary);
    } catch (const std::runtime_error& e) {
        refuse(e.what());
    }
}

// A trace can be endless (a FIFO, a device) or a long run of lines that
// are no calls: a signal that asks the run to end stops the reading, unless
// it is the one the trace itself raised.
bool Replay::next_line(std::string& line) {
    const int signal = interrupted_ ? interrupted_() : 0;
    if (signal && signal != raised_) {
        std::fprintf(stderr, "simulator: replay of %s: interrupted at line %llu of the trace\n", path_.c_str(),
                     static_cast<unsigned long long>(reader_.line_number()));
        std::exit(kSignalStatusBase + signal);
    }
    try {
        return reader_.next(line);
    } catch (const std::runtime_error& e) {
        refuse(std::string("replay of ") + e.what());
    }
}

bool Replay::parse(const std::string& line, Call& c) const {
    try {
        if (!trace::parse_line(line, c)) return false;
    } catch (const std::runtime_error& e) {
        refuse("replay of " + path_ + ": after operation " + std::to_string(number_) + ": " + e.what());
    }
    const std::string bad = c.op == "signal" ? bad_signal(c) : "";
    if (!bad.empty()) refuse("replay of " + path_ + ", line " + std::to_string(reader_.line_number()) + ": " + bad);
    return true;
}

const Call* Replay::next() {
    if (next_) return &*next_;
    std::string line;
    while (next_line(line)) {
        Call c;
        if (!parse(line, c)) continue;
        next_ = std::move(c);
        return &*next_;
    }
    return nullptr;
}

Call Replay::take() {
    Call c = std::move(*next_);
    // Moving the value out leaves the optional engaged, so without the reset next() would hand out
    // the emptied call.
    next_.reset();
    ++number_;
    // The clock follows the end of a call, or its start when no end was recorded, and never runs
    // back: at 500, a call that ended at 480 leaves it at 500.
    now_us_ = std::max(now_us_, c.end_us == trace::kNoEnd ? c.t_us : c.end_us);
    return c;
}

// A signal recorded at a call's start came in the program's own code before
// that call; one recorded at a call's end came during it.
void Replay::raise_signals(const char* when) {
    for (const Call* n; (n = next()) && n->op == "signal" && n->args.size() == 2 && n->args[1] == when;) {
        const int signal = static_cast<int>(number_arg(*n, 0));
        take();
        raised_ = signal;
        std::raise(signal);
    }
}

void Replay::differ(const Call& came, const Call* recorded) const {
    // Signals taken from the trace are counted too, so the number refers to trace entries, not to
    // the program's calls alone.
    const std::string number = std::to_string(number_ + 1);
    refuse("replay of " + path_ + ": operation " + number + " differs: recorded " +
           (recorded ? shown(*recorded) : std::string("nothing more (the trace ends)")) + ", came " +
           shown(came, given(came.op).args));
}

Call Replay::answer(Call came) {
    // Signals recorded before this call stand ahead of it in the trace, so they must be taken
    // before next() can show its counterpart.
    raise_signals("before");
    const Call* recorded = next();
    Call reply;
    if (recorded && matches(*recorded, came)) {
        reply = take();
    } else if (is_closing(came)) {
        // A run that ends early still ends cleanly.
        reply = came;
        // The recorded call is not taken here: it stays next, and the count and the clock stand
        // still.
        reply.status = FT_OK;
    } else {
        differ(came, recorded);
    }
    // Signals from inside the call follow it in the trace and are raised before the program gets
    // its answer.
    raise_signals("during");
    if (transcript_.recording()) {
        Call seen = reply;
        seen.t_us = now_us_;
        seen.end_us = trace::kNoEnd;
        if (came.op == "FT_Write") seen.data = came.data;
        transcript_.add(std::move(seen));
    }
    return reply;
}

FT_STATUS Replay::open_ex(PVOID arg, DWORD flags, FT_HANDLE* handle) {
    const Call r = answer(trace::open_call(arg, flags));
    if (r.status == FT_OK && handle) *handle = this;
    return static_cast<FT_STATUS>(r.status);
}

FT_STATUS Replay::close(FT_HANDLE) { return static_cast<FT_STATUS>(answer(trace::close_call()).status); }

FT_STATUS Replay::read(FT_HANDLE, LPVOID buffer, DWORD count, LPDWORD returned) {
    const Call r = answer(trace::read_call(count, 0, nullptr));
    // The smallest of three counts bounds the copy, so it overruns neither the caller's count nor
    // the recorded bytes: with 64 asked for, 10 recorded as returned and 10 bytes held, 10 are
    // copied.
    const DWORD got = std::min<DWORD>({number_arg(r, 1), count, static_cast<DWORD>(r.data.size())});
    if (buffer) std::copy(r.data.begin(), r.data.begin() + got, static_cast<uint8_t*>(buffer));
    if (returned) *returned = got;
    return static_cast<FT_STATUS>(r.status);
}

FT_STATUS Replay::write(FT_HANDLE, LPVOID buffer, DWORD count, LPDWORD written) {
    const Call r = answer(trace::write_call(count, 0, buffer));
    if (written) *written = number_arg(r, 1);
    return static_cast<FT_STATUS>(r.status);
}

FT_STATUS Replay::set_bit_mode(FT_HANDLE, UCHAR mask, UCHAR mode) {
    return static_cast<FT_STATUS>(answer(trace::bit_mode_call(mask, mode)).status);
}

FT_STATUS Replay::set_usb_parameters(FT_HANDLE, ULONG in, ULONG out) {
    return static_cast<FT_STATUS>(answer(trace::usb_parameters_call(in, out)).status);
}

FT_STATUS Replay::set_flow_control(FT_HANDLE, USHORT flow, UCHAR xon, UCHAR xoff) {
    return static_cast<FT_STATUS>(answer(trace::flow_control_call(flow, xon, xoff)).status);
}

FT_STATUS Replay::set_chars(FT_HANDLE, UCHAR event, UCHAR event_on, UCHAR error, UCHAR error_on) {
    return static_cast<FT_STATUS>(answer(trace::chars_call(event, event_on, error, error_on)).status);
}

FT_STATUS Replay::set_timeouts(FT_HANDLE, ULONG read_ms, ULONG write_ms) {
    return static_cast<FT_STATUS>(answer(trace::timeouts_call(read_ms, write_ms)).status);
}

FT_STATUS Replay::set_latency_timer(FT_HANDLE, UCHAR ms) {
    return static_cast<FT_STATUS>(answer(trace::latency_call(ms)).status);
}

FT_STATUS Replay::purge(FT_HANDLE, ULONG mask) {
    return static_cast<FT_STATUS>(answer(trace::purge_call(mask)).status);
}

FT_STATUS Replay::get_queue_status(FT_HANDLE, DWORD* waiting) {
    const Call r = answer(trace::queue_status_call(0));
    if (waiting && r.status == FT_OK) *waiting = number_arg(r, 0);
    return static_cast<FT_STATUS>(r.status);
}

void Replay::sleep(uint32_t us) { answer(trace::sleep_call(us)); }

uint64_t Replay::now_us() {
    const Call r = answer(trace::clock_call(0));
    return r.args.empty() ? now_us_ : recorded_number(r, 0);
}

void Replay::file_read(const std::string& path, const std::vector<uint8_t>& sha256) {
    answer(trace::file_call(path, sha256));
}

void Replay::finish() {
    // Both are read first because Transcript::finish() leaves streaming mode.
    const bool streamed = transcript_.streaming();
    const std::string temporary = transcript_.stream_path();
    // The order counts: the file has to be closed without an error before it replaces the
    // transcript. If either step fails, the temporary file is removed.
    if (transcript_.finish() == 0 && streamed && replace_file(temporary, transcript_path_)) return;
    if (streamed) std::remove(temporary.c_str());
}

}  // namespace sim
