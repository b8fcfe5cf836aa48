// zarvik's command line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class FileAction { None, Program, Verify, Extract };

struct Options {
    FileAction action = FileAction::None;
    bool has_file = false;
    std::string file{};
    int32_t start_page = -1;  // negative: none given
    int32_t access_code = 0;
    bool unlock = false;
    bool lock = false;
    bool model = false;
    bool clear = false;

    bool operator==(const Options& other) const = default;
};

// One letter of the command line. A value option takes the next word,
// whatever it is; its effect gets that word, or nullptr when the option was
// the last word, and answers false when the command line then asks for the
// usage text.
struct OptionRow {
    char letter;
    bool takes_value;
    const char* usage;  // its line of the usage text; nullptr for the letters it does not list
    bool (*apply)(Options& options, const char* value);  // nullptr: the usage text (-h)
};

// Every letter zarvik takes, the listed ones in the order of the usage text.
std::span<const OptionRow> option_table();

// Parses the words after the program name. False means the command line
// asks for the usage text (also -h).
bool parse_options(int argc, const char* const* argv, Options& options);

// Decimal conversion of N: leading white space and a sign accepted, stops at
// the first non-digit, no digits gives 0; clamped to the 32-bit signed range.
int32_t option_number(const char* word);

// Prints the usage text and ends the process with status 255.
[[noreturn]] void Usage();
