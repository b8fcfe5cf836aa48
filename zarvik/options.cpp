#include "zarvik/options.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// -p, -v and -e replace each other's action and file name.
template <FileAction action>
bool file_action(Options& o, const char* file) {
    o.action = action;
    o.has_file = file != nullptr;
    o.file = file ? file : "";
    return true;
}

template <int32_t Options::*field>
bool number(Options& o, const char* value) {
    if (value) o.*field = option_number(value);
    return value != nullptr;
}

template <bool Options::*flag>
bool set_flag(Options& o, const char*) {
    o.*flag = true;
    return true;
}

// clang-format off
constexpr OptionRow kOptions[] = {
    {'p', true,  "  -p <FILE> Program bitfile",                            file_action<FileAction::Program>},
    {'v', true,  "  -v <FILE> Verify bitfile",                             file_action<FileAction::Verify>},
    {'e', true,  nullptr,                                                  file_action<FileAction::Extract>},
    {'o', true,  "  -o <N>    Address offset, N is a decimal value >= 0", number<&Options::start_page>},
    {'k', true,  nullptr,                                                  number<&Options::access_code>},
    {'u', false, "  -u        Unlock lower part of the flash",             set_flag<&Options::unlock>},
    {'l', false, "  -l        Lock lower part of the flash",               set_flag<&Options::lock>},
    {'m', false, "  -m        Show model and serial number",               set_flag<&Options::model>},
    {'c', false, "  -c        Clear settings to default",                  set_flag<&Options::clear>},
    {'h', false, "  -h        List available options",                     nullptr},
};
// clang-format on

const OptionRow* find_option(char letter) {
    for (const OptionRow& row : kOptions)
        if (row.letter == letter) return &row;
    return nullptr;
}

}  // namespace

std::span<const OptionRow> option_table() { return kOptions; }

int32_t option_number(const char* word) {
    long long value = std::strtoll(word, nullptr, 10);  // saturates on overflow
    // 3000000000 becomes 2147483647 here; a bare cast could wrap it to a negative start page,
    // which means none given.
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

bool parse_options(int argc, const char* const* argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' || word[1] == '\0') return false;
        // The second character selects the option; whatever follows it is ignored.
        const OptionRow* row = find_option(word[1]);
        if (!row || !row->apply) return false;
        const char* value = row->takes_value && i + 1 < argc ? argv[i + 1] : nullptr;
        if (row->takes_value) ++i;
        if (!row->apply(o, value)) return false;
    }
    bool acts = o.action != FileAction::None || o.model || o.unlock || o.lock || o.clear;
    return acts && (o.action == FileAction::None || o.has_file);
}

void Usage() {
    std::string text = "Usage: zarvik [options]\n";
    for (const OptionRow& row : kOptions)
        if (row.usage) text += std::string(row.usage) + '\n';
    std::fputs((text + '\n').c_str(), stdout);
    std::exit(255);
}
