// The record of each D2XX operation and of each other event at the
// program's boundary, built the one way that the simulator's transcript,
// a station's trace and the replay of a trace share. The status and the
// times are the caller's to fill in.
#pragma once

#include <string>

#include "platform/d2xx.h"
#include "platform/trace/line.h"

namespace trace {

// The open's description is recorded only when it is opened by description.
Call open_call(PVOID arg, DWORD flags);
Call close_call();
Call write_call(DWORD count, DWORD written, const void* bytes);
Call read_call(DWORD count, DWORD got, const void* bytes);
Call bit_mode_call(UCHAR mask, UCHAR mode);
Call usb_parameters_call(ULONG in, ULONG out);
Call flow_control_call(USHORT flow, UCHAR xon, UCHAR xoff);
Call chars_call(UCHAR event, UCHAR event_on, UCHAR error, UCHAR error_on);
Call timeouts_call(ULONG read_ms, ULONG write_ms);
Call latency_call(UCHAR ms);
Call purge_call(ULONG mask);
Call queue_status_call(DWORD waiting);

Call sleep_call(uint32_t us);
// A reading of the clock, in µs since the run began.
Call clock_call(uint64_t reading_us);
// A signal noticed at a call's end arrived during that call; one noticed at
// a call's start arrived in the program's own code before it.
Call signal_call(int signal, bool during_call);
// An input file the run read, by name, and the SHA-256 of its contents.
Call file_call(const std::string& path, const std::vector<uint8_t>& sha256);

}  // namespace trace
