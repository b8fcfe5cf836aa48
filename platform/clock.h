// A monotonic clock in microseconds, for waits that must keep to a schedule
// whatever the calls between them cost. Real builds read the system's
// monotonic clock; the simulated device answers with its virtual time.
#pragma once

#include <cstdint>

uint64_t now_us();
// The same clock for what a run reports of itself (how long a part took):
// no wait depends on it, so a trace does not record it and a replay does
// not answer it from the trace.
uint64_t report_us();
