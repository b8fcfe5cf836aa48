// The simulator's record of everything the program did at the D2XX and
// sleep boundary, with the virtual time of each call. Tests assert on it,
// in process or read back from the file that a sim-linked run leaves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct Call {
    uint64_t t_us = 0;              // virtual time when the call began
    std::string op;                 // "FT_Write", "sleep_us", "MCU", ...
    int64_t status = -1;            // D2XX status; -1 for sleeps and device events
    std::vector<std::string> args;  // the call's arguments and reported counts, as text
    std::vector<uint8_t> data;      // bytes written, bytes read, or none

    bool operator==(const Call& other) const;
};

// Kept in memory by default. A long run streams it to a file instead, so that
// its size does not grow with the run; a benchmark switches it off.
class Transcript {
public:
    void add(Call call);
    const std::vector<Call>& calls() const { return calls_; }
    // False when add would drop the call: callers may skip building it.
    bool recording() const { return mode_ != Mode::Off; }
    bool streaming() const { return mode_ == Mode::Stream; }

    // From now on each call goes to this file (which the transcript takes
    // over) as a line; path is the file's name, for whoever puts it in place.
    void stream_to(std::FILE* file, std::string path);
    const std::string& stream_path() const { return path_; }
    // Writes out what is buffered and closes the file (nothing is recorded
    // after); 0, or the errno of the first write that failed.
    int finish();
    void switch_off() { mode_ = Mode::Off; }

    // One line per call: time, op, status, arguments, data, separated by tabs
    // (the open's description may hold blanks); data as lower-case hex pairs.
    static std::string line(const Call& call);
    std::string to_text() const;
    static Transcript parse(const std::string& text);

private:
    enum class Mode { Memory, Stream, Off };
    Mode mode_ = Mode::Memory;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
    std::string path_;
    int error_ = 0;
    std::vector<Call> calls_;
};

std::string hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> unhex(const std::string& text);

}  // namespace sim
