#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "platform/trace/header.h"
#include "zarvik/options.h"

namespace {

using A = FileAction;

struct Case {
    std::vector<const char*> words;  // after the program name
    bool accepted;
    Options parsed = {};  // every field compared
};

void PrintTo(const Case& c, std::ostream* out) { *out << testing::PrintToString(c.words); }

class OptionParser : public ::testing::TestWithParam<Case> {};

TEST_P(OptionParser, AcceptsOrRefusesTheWordsAndFillsTheOptions) {
    const Case& c = GetParam();
    std::vector<const char*> argv = {"zarvik"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    Options o;
    ASSERT_EQ(parse_options(int(argv.size()), argv.data(), o), c.accepted);
    if (c.accepted) {
        EXPECT_TRUE(o == c.parsed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, OptionParser,
    ::testing::Values(
        // Combinations that lead to the usage text.
        Case{{}, false}, Case{{"-o", "2048"}, false}, Case{{"-k", "6075"}, false}, Case{{"-o", "1", "-k", "2"}, false},
        Case{{"-p"}, false}, Case{{"-m", "-v"}, false}, Case{{"-e"}, false}, Case{{"-h"}, false},
        Case{{"-m", "-h"}, false}, Case{{"-"}, false}, Case{{"m"}, false}, Case{{"-m", "file"}, false},
        Case{{"-x"}, false}, Case{{"-M"}, false}, Case{{"-m", "-o"}, false}, Case{{"-m", "-k"}, false},
        Case{{"-p", "a.bit", "-p"}, false},
        // Accepted command lines.
        Case{{"-m"}, true, {.model = true}},
        Case{{"-u", "-l", "-c"}, true, {.unlock = true, .lock = true, .clear = true}},
        Case{{"-pfoo", "a.bit"}, true, {.action = A::Program, .has_file = true, .file = "a.bit"}},
        Case{{"-p", "-v"}, true, {.action = A::Program, .has_file = true, .file = "-v"}},
        Case{{"-p", "a.bit", "-v", "b.bit"}, true, {.action = A::Verify, .has_file = true, .file = "b.bit"}},
        Case{{"-v", "b.bit", "-e", "c.img"}, true, {.action = A::Extract, .has_file = true, .file = "c.img"}},
        Case{{"-e", "x", "-k", "6075"},
             true,
             {.action = A::Extract, .has_file = true, .file = "x", .access_code = 6075}},
        Case{{"-p", "a", "-o", "-5"}, true, {.action = A::Program, .has_file = true, .file = "a", .start_page = -5}},
        Case{{"-p", "a", "-o", "10", "-o", "20"},
             true,
             {.action = A::Program, .has_file = true, .file = "a", .start_page = 20}},
        Case{{"-p", "a", "-o", "  +42xyz"},
             true,
             {.action = A::Program, .has_file = true, .file = "a", .start_page = 42}},
        Case{{"-p", "a", "-o", "abc"}, true, {.action = A::Program, .has_file = true, .file = "a", .start_page = 0}},
        // The value word is taken whatever it is.
        Case{{"-p", "a", "-o", "-m"}, true, {.action = A::Program, .has_file = true, .file = "a", .start_page = 0}},
        Case{{"-p", "a", "-o", "99999999999"},
             true,
             {.action = A::Program, .has_file = true, .file = "a", .start_page = INT32_MAX}},
        Case{{"-p", "a", "-o", "-99999999999"},
             true,
             {.action = A::Program, .has_file = true, .file = "a", .start_page = INT32_MIN}},
        Case{{"-mxyz", "-cq"}, true, {.model = true, .clear = true}}));

// The trace's hider keeps its own list of the letters that take a value: it
// must skip every value word where the parser does, or a -k after a new
// value option would be written in clear; it also hides the tail of a -k
// word, which the parser ignores.
TEST(OptionTable, TheTraceHidesTheAccessCodeWhereverTheParserTakesIt) {
    std::set<char> letters;
    for (const OptionRow& row : option_table()) {
        EXPECT_TRUE(letters.insert(row.letter).second) << "-" << row.letter << " twice";
        for (const std::string tail : {"", "xyz"}) {
            const std::string option = std::string("-") + row.letter + tail;
            std::vector<std::string> words = {option};
            // A value word that is -k itself: a hider that missed it would hide it as the code.
            if (row.takes_value) words.push_back("-k");
            words.insert(words.end(), {"-k", "1234", "-m"});

            std::vector<const char*> argv = {"zarvik"};
            for (const std::string& w : words) argv.push_back(w.c_str());
            Options o;
            // -h asks for the usage text; every other line ends with the code 1234.
            if (parse_options(int(argv.size()), argv.data(), o)) {
                EXPECT_EQ(o.access_code, 1234) << option;
            }

            std::vector<std::string> hidden = words;
            if (row.letter == 'k') {
                if (!tail.empty()) hidden[0] = std::string("-k") + trace::kHiddenCode;
                hidden[1] = trace::kHiddenCode;
            }
            hidden[hidden.size() - 2] = trace::kHiddenCode;
            std::vector<std::string> written = words;
            trace::hide_access_code(written);
            EXPECT_EQ(written, hidden) << option;
        }
    }
}

TEST(OptionNumber, ReadsSignedDecimalUpToTheFirstNonDigitClampedTo32Bits) {
    const std::pair<const char*, int32_t> cases[] = {
        {"2048", 2048},
        {" \t-7", -7},
        {"+3", 3},
        {"12ab", 12},
        {"010", 10},  // decimal, never octal or hex
        {"08", 8},
        {"0x10", 0},
        {"", 0},
        {"x1", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
    };
    // The word is printed on failure, since all the cases share one test.
    for (const auto& [word, value] : cases) EXPECT_EQ(option_number(word), value) << word;
}

}  // namespace
