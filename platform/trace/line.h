// One line of a record of D2XX calls, as the simulator's transcript and a
// station's trace both write it: tab-separated fields
//   <start µs>  <operation>  <status>  <arguments>  <bytes, hex>  [<end µs>]
// The end time is written only where it is known (traces). Lines that start
// with '#' carry a trace's header and are not calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trace {

constexpr uint64_t kNoEnd = UINT64_MAX;

struct Call {
    uint64_t t_us = 0;              // when the call began
    std::string op;                 // "FT_Write", "sleep_us", "now_us", "MCU", ...
    int64_t status = -1;            // D2XX status; -1 for pauses, clock readings and events
    std::vector<std::string> args;  // the call's arguments and reported counts, as text
    std::vector<uint8_t> data;      // bytes written, bytes read, or none
    uint64_t end_us = kNoEnd;       // when it returned, where recorded

    bool operator==(const Call& other) const = default;
};

std::string hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> unhex(const std::string& text);
// The argument texts both writers use: decimal, and hex as 0x%02x.
std::string num(uint64_t value);
std::string hex_arg(uint32_t value);

// A line's tab-separated fields, an empty last one included ("a\t" is two).
std::vector<std::string> tab_fields(const std::string& line);

// The line of a call, ending in a line break.
std::string format_line(const Call& call);
// False for an empty line or a header line; throws std::runtime_error on a
// line that is neither nor a call.
bool parse_line(const std::string& line, Call& call);

}  // namespace trace
