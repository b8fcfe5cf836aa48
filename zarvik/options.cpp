/*
 * Turns the argument words into an Options in one left-to-right pass, then checks that they ask
 * for something to do. Repeated options overwrite earlier ones, so the last -p, -v or -e wins
 * along with its file. A false return can leave the Options partly filled; main then calls Usage,
 * which exits before the device is opened.
 */
#include "zarvik/options.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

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
        // A value option takes the next word, whatever it is.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Only this letter counts: -verify parses as -v, and in -ul the l is ignored.
        switch (word[1]) {
        case 'p':
        case 'v':
        case 'e':
            o.action = word[1] == 'p' ? FileAction::Program : word[1] == 'v' ? FileAction::Verify : FileAction::Extract;
            // A missing file does not stop the loop; the final check rejects it through has_file.
            o.has_file = value != nullptr;
            o.file = value ? value : "";
            ++i;
            break;
        case 'o':
        case 'k':
            if (!value) return false;
            (word[1] == 'o' ? o.start_page : o.access_code) = option_number(value);
            ++i;
            break;
        case 'u':
            o.unlock = true;
            break;
        case 'l':
            o.lock = true;
            break;
        case 'm':
            o.model = true;
            break;
        case 'c':
            o.clear = true;
            break;
        default:
            return false;  // -h and every letter not listed
        }
    }
    // -o and -k are not actions: "-o 5" by itself returns false.
    bool acts = o.action != FileAction::None || o.model || o.unlock || o.lock || o.clear;
    return acts && (o.action == FileAction::None || o.has_file);
}

void Usage() {
    std::printf(
        "Usage: zarvik [options]\n"
        "  -p <FILE> Program bitfile\n"
        "  -v <FILE> Verify bitfile\n"
        // clang-format off
        "  -o <N>    Address offset, N is a decimal value >= 0\n"
        "  -u        Unlock lower part of the flash\n"
        "  -l        Lock lower part of the flash\n"
        "  -m        Show model and serial number\n"
        "  -c        Clear settings to default\n"
        "  -h        List available options\n"
        // clang-format on
        "\n");
    std::exit(255);
}
