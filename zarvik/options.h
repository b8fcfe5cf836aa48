// zarvik's command line.
#pragma once

#include <cstdint>
#include <string>

enum class FileAction { None, Program, Verify, Extract };

struct Options {
    FileAction action = FileAction::None;
    bool has_file = false;
    std::string file;
    int32_t start_page = -1;  // negative: none given
    int32_t access_code = 0;
    bool unlock = false;
    bool lock = false;
    bool model = false;
    bool clear = false;
};

// Parses the words after the program name. False means the command line
// asks for the usage text (also -h).
bool parse_options(int argc, const char* const* argv, Options& options);

// Decimal conversion of N: leading white space and a sign accepted, stops at
// the first non-digit, no digits gives 0; clamped to the 32-bit signed range.
int32_t option_number(const char* word);

// Prints the usage text and ends the process with status 255.
[[noreturn]] void Usage();
