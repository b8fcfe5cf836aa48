// The header of a station's trace: which program ran, its version, its
// arguments and its schedule, one "# key<TAB>value..." line each, after a
// first line that names the format.
#pragma once

#include <string>
#include <vector>

namespace trace {

constexpr const char* kTraceVariable = "QUENDROLVAST_TRACE";

struct Header {
    std::string program{}, version{}, schedule{};
    std::vector<std::string> args{};  // the words after the program's name

    bool operator==(const Header& other) const = default;
};

// What the header holds in place of the access code given to -k.
constexpr const char* kHiddenCode = "*";

// zarvik's access code, the value of -k and whatever follows the letter in
// its word, replaced by kHiddenCode: a trace is sent to others. A replay
// hides its own arguments' code the same way, so a run with another code
// leaves the recorded path at its first call that differs.
void hide_access_code(std::vector<std::string>& args);

// This process: the last part of its argv[0], its arguments (the access
// code hidden), the schedule in force.
Header this_process(const std::string& version);
std::string header_text(const Header& header);
// False when the line is not a header line; an unknown key is stepped over.
bool parse_header_line(const std::string& line, Header& header);
// What the two differ in that a replay cannot bridge ("program", "arguments",
// "schedule"), or empty; the version may differ.
std::string mismatch(const Header& recorded, const Header& running);
// Tabs, line breaks and backslashes written as \t, \n, \\ (and back).
std::string escape(const std::string& text);
std::string unescape(const std::string& text);

}  // namespace trace
