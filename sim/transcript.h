// The simulator's record of everything the program did at the D2XX and
// sleep boundary, with the virtual time of each call. Tests assert on it,
// in process or read back from the file that a sim-linked run leaves.
#pragma once

#include <cstdint>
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

class Transcript {
public:
    void add(Call call) { calls_.push_back(std::move(call)); }
    const std::vector<Call>& calls() const { return calls_; }

    // One line per call: time, op, status, arguments, data, separated by tabs
    // (the open's description may hold blanks); data as lower-case hex pairs.
    std::string to_text() const;
    static Transcript parse(const std::string& text);

private:
    std::vector<Call> calls_;
};

std::string hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> unhex(const std::string& text);

}  // namespace sim
