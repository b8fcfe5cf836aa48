/*
 * Turns an operation and its values into a Call: the name in op, the numbers as text in args, any
 * raw bytes in data. The builders all go through named() and share num() and hex_arg() for their
 * numbers, so the same operation with the same values gives the same fields wherever it is
 * recorded. That is what lets records from different sources be compared.
 */
#include "platform/trace/calls.h"

#include "platform/trace/header.h"

namespace trace {

namespace {
Call named(const char* op, std::vector<std::string> args = {}, std::vector<uint8_t> data = {}) {
    Call c;
    c.op = op;
    c.args = std::move(args);
    c.data = std::move(data);
    return c;
}

// A null pointer gives an empty vector whatever the count, as no range can be built from it.
std::vector<uint8_t> bytes_of(const void* bytes, DWORD count) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    return b ? std::vector<uint8_t>(b, b + count) : std::vector<uint8_t>{};
}
}  // namespace

Call open_call(PVOID arg, DWORD flags) {
    // arg is read as text only when the flag says it is a description; with another flag it may
    // point at no string at all.
    const char* description = arg && flags == FT_OPEN_BY_DESCRIPTION ? static_cast<const char*>(arg) : "";
    return named("FT_OpenEx", {description, num(flags)});
}
Call close_call() { return named("FT_Close"); }
Call write_call(DWORD count, DWORD written, const void* bytes) {
    // Keeps all count bytes the program offered, even when written is smaller; the two numbers in
    // args show a short write.
    return named("FT_Write", {num(count), num(written)}, bytes_of(bytes, count));
}
Call read_call(DWORD count, DWORD got, const void* bytes) {
    // Only the first got bytes came from this read; the rest of the buffer is not recorded.
    return named("FT_Read", {num(count), num(got)}, bytes_of(bytes, got));
}
Call bit_mode_call(UCHAR mask, UCHAR mode) { return named("FT_SetBitMode", {hex_arg(mask), hex_arg(mode)}); }
Call usb_parameters_call(ULONG in, ULONG out) { return named("FT_SetUSBParameters", {num(in), num(out)}); }
Call flow_control_call(USHORT flow, UCHAR xon, UCHAR xoff) {
    return named("FT_SetFlowControl", {hex_arg(flow), num(xon), num(xoff)});
}
Call chars_call(UCHAR event, UCHAR event_on, UCHAR error, UCHAR error_on) {
    return named("FT_SetChars", {num(event), num(event_on), num(error), num(error_on)});
}
Call timeouts_call(ULONG read_ms, ULONG write_ms) { return named("FT_SetTimeouts", {num(read_ms), num(write_ms)}); }
Call latency_call(UCHAR ms) { return named("FT_SetLatencyTimer", {num(ms)}); }
Call purge_call(ULONG mask) { return named("FT_Purge", {num(mask)}); }
Call queue_status_call(DWORD waiting) { return named("FT_GetQueueStatus", {num(waiting)}); }

Call sleep_call(uint32_t us) { return named("sleep_us", {num(us)}); }
Call clock_call(uint64_t reading_us) { return named("now_us", {num(reading_us)}); }
Call signal_call(int signal, bool during_call) {
    return named("signal", {num(static_cast<uint64_t>(signal)), during_call ? "during" : "before"});
}
Call file_call(const std::string& path, const std::vector<uint8_t>& sha256) {
    // A raw tab or line break in the path would break the record's one-line, tab-separated form.
    return named("file", {escape(path)}, sha256);
}

}  // namespace trace
