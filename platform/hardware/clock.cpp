/*
 * Reads CLOCK_MONOTONIC as microseconds; now_us also records its reading while a trace is written.
 */
#include "platform/clock.h"

#include <ctime>

#include "platform/hardware/monotonic.h"
#include "platform/hardware/trace_writer.h"
#include "platform/trace/calls.h"

uint64_t monotonic_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 5999 ns give 2000005.
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

uint64_t now_us() {
    if (!trace::tracing()) return monotonic_us();
    trace::Span reading;
    const uint64_t us = monotonic_us();
    // The record holds the time since the trace began; the caller gets the raw reading.
    reading.end_at(trace::clock_call(trace::since_start(us)), us);
    return us;
}

uint64_t report_us() { return monotonic_us(); }
