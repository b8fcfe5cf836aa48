// A simulated device that answers from a station's trace (device.conf:
// `replay FILE`). Each call the program makes is matched against the next
// recorded one: its name, the arguments the program gives and the bytes it
// writes (a pause by its name alone); the recorded status, counts, bytes
// read and clock readings are given back, and recorded signals are raised
// at the same points. The closing sequence (bit mode 0, close) is answered
// whenever it comes. Anything else that differs ends the run with status 70
// and a line naming the operation, as does a trace of another program,
// other arguments or another schedule, at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/d2xx.h"
#include "platform/trace/reader.h"
#include "sim/transcript.h"

namespace sim {

class Replay {
public:
    // transcript: where the calls as they came are written (empty: nowhere).
    // interrupted: the number of a signal that asked the run to end, or 0;
    // reading the trace stops at it, with status 128 + that number.
    Replay(const std::string& trace_path, const std::string& transcript_path, int (*interrupted)() = nullptr);

    FT_STATUS open_ex(PVOID arg, DWORD flags, FT_HANDLE* handle);
    FT_STATUS close(FT_HANDLE handle);
    FT_STATUS read(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD returned);
    FT_STATUS write(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD written);
    FT_STATUS set_bit_mode(FT_HANDLE handle, UCHAR mask, UCHAR mode);
    FT_STATUS set_usb_parameters(FT_HANDLE handle, ULONG in, ULONG out);
    FT_STATUS set_flow_control(FT_HANDLE handle, USHORT flow, UCHAR xon, UCHAR xoff);
    FT_STATUS set_chars(FT_HANDLE handle, UCHAR event, UCHAR event_on, UCHAR error, UCHAR error_on);
    FT_STATUS set_timeouts(FT_HANDLE handle, ULONG read_ms, ULONG write_ms);
    FT_STATUS set_latency_timer(FT_HANDLE handle, UCHAR ms);
    FT_STATUS purge(FT_HANDLE handle, ULONG mask);
    FT_STATUS get_queue_status(FT_HANDLE handle, DWORD* waiting);
    void sleep(uint32_t us);
    uint64_t now_us();
    // The recorded time so far, for what the run reports of itself; takes no recorded call.
    uint64_t elapsed_us() const { return now_us_; }
    // A file the program read, by name and SHA-256 (sim/file_note.cpp).
    void file_read(const std::string& path, const std::vector<uint8_t>& sha256);

    // The transcript of the calls as they came, put in place.
    void finish();

private:
    // The recorded call that answers this one, after the signals recorded before it.
    Call answer(Call came);
    // The next recorded call, read ahead; nothing at the trace's end.
    const Call* next();
    // The next line of the trace; false at its end.
    bool next_line(std::string& line);
    // The call of a line, checked; false for a line that holds none.
    bool parse(const std::string& line, Call& c) const;
    Call take();
    void raise_signals(const char* when);
    [[noreturn]] void differ(const Call& came, const Call* recorded) const;

    std::string path_;
    trace::Reader reader_;
    int (*interrupted_)();
    int raised_ = 0;  // the signal last raised from the trace
    std::optional<Call> next_;
    uint64_t number_ = 0;  // of the last recorded call taken, from 1
    uint64_t now_us_ = 0;
    Transcript transcript_;
    std::string transcript_path_;
};

}  // namespace sim
