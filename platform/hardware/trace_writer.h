// A station's trace: with QUENDROLVAST_TRACE=FILE in the environment, every
// D2XX operation, pause, clock reading, signal and input file of the run is
// written to FILE as a line as it happens (platform/trace/line.h), after a
// header (platform/trace/header.h). FILE ending in .gz is compressed as it
// is written. Without the variable nothing here costs more than a test.
#pragma once

#include <cstdint>

#include "platform/trace/line.h"

namespace trace {

enum class State { Unknown, Off, On };
extern State state;

// Creates the trace on first use. A FILE that cannot be created new (it
// exists, is a link, no permission) ends the process with status 1 and a
// line on standard error, before any device call.
bool open_trace();

inline bool tracing() { return state == State::On || (state == State::Unknown && open_trace()); }

// Microseconds since the trace was created, from a monotonic reading.
uint64_t since_start(uint64_t monotonic);

// One traced call, from its start (made before the call) to its end.
class Span {
public:
    Span();
    void end(Call call, int64_t status);
    // A call that is a reading of the clock ends at that reading.
    void end_at(Call call, uint64_t monotonic);

private:
    uint64_t start_;
};

}  // namespace trace
