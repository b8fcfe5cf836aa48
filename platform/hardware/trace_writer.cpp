/*
 * Writes the run's trace through zlib. The first tracing() call opens the file and settles the
 * state; after that a Span brackets each traced call, and its end formats one line through
 * put_call and put. Signals are noticed when a Span starts or ends, not in the handler. A write
 * that fails turns tracing off for the rest of the run.
 */
#include "platform/hardware/trace_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/interrupt.h"
#include "platform/trace/calls.h"
#include "platform/trace/header.h"
#include "platform/hardware/monotonic.h"

namespace trace {

State state = State::Unknown;

namespace {
gzFile out = nullptr;
std::string path;
uint64_t start_us = 0;
int signal_seen = 0;

void close_trace() {
    if (out) gzclose(out);
    out = nullptr;
}

// Tracing stops at the first failed write; the run itself goes on.
void give_up() {
    int code = 0;
    // The text belongs to the open stream, so the message is printed before close_trace frees it.
    const char* why = gzerror(out, &code);
    std::fprintf(stderr, "trace: cannot write %s (%s); the run goes on without its trace\n", path.c_str(),
                 code == Z_ERRNO ? std::strerror(errno) : why);
    state = State::Off;
    close_trace();
}

// One whole line (or the header) at a time, flushed, so that a crash or a
// signal keeps everything before it.
void put(const std::string& text) {
    if (state != State::On) return;
    if (gzwrite(out, text.data(), static_cast<unsigned>(text.size())) != static_cast<int>(text.size()) ||
        gzflush(out, Z_SYNC_FLUSH) != Z_OK)
        give_up();
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void put_call(Call call, uint64_t start, uint64_t end) {
    call.t_us = since_start(start);
    call.end_us = since_start(end);
    put(format_line(call));
}

void note_signal(bool during_call) {
    // A signal is recorded once, until a different number arrives.
    if (Interrupted == signal_seen) return;
    signal_seen = Interrupted;
    const uint64_t now = monotonic_us();
    put_call(signal_call(signal_seen, during_call), now, now);
}
}  // namespace

bool open_trace() {
    const char* name = std::getenv(kTraceVariable);
    // Leaving Unknown first means the variable is looked up only once.
    state = State::Off;
    if (!name || !*name) return false;
    path = name;
    // New, the user's alone, and never through a link that someone else laid.
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // T writes the lines uncompressed; wb1 compresses at the fastest level.
    if (fd < 0 || !(out = gzdopen(fd, ends_with(path, ".gz") ? "wb1" : "wbT"))) {
        std::fprintf(stderr, "trace: cannot create %s: %s\n", name, std::strerror(fd < 0 ? errno : ENOMEM));
        if (fd >= 0) {
            close(fd);
            unlink(name);
        }
        std::exit(1);
    }
    start_us = monotonic_us();
    // put writes nothing until the state is On; a failed header turns it Off again.
    state = State::On;
    std::atexit(close_trace);
    put(header_text(this_process(QUENDROLVAST_VERSION_TEXT)));
    return state == State::On;
}

// A start of 5000 and a reading of 5250 give 250.
uint64_t since_start(uint64_t monotonic) { return monotonic - start_us; }

Span::Span() {
    note_signal(false);
    start_ = monotonic_us();
}

void Span::end(Call call, int64_t status) {
    call.status = status;
    put_call(std::move(call), start_, monotonic_us());
    // A signal not seen at the start is recorded after the call's own line, marked as during it.
    note_signal(true);
}

void Span::end_at(Call call, uint64_t monotonic) {
    put_call(std::move(call), monotonic, monotonic);
    note_signal(true);
}

}  // namespace trace
