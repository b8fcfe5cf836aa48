/*
 * Checks the command-line parser and its number reader against tables of inputs. Each Case row
 * becomes one run of the OptionParser test, which builds an argument vector, parses it into a
 * fresh Options and compares every field with the row. A separate test feeds words straight to
 * option_number, which covers signs, stray characters and the 32-bit limits without going through
 * a command line.
 */
#include <gtest/gtest.h>

#include <climits>

#include "zarvik/options.h"

namespace {

// The defaults are the values expected of an Options whose words never touched that field, so a
// row names members only as far as the last one that matters to it.
struct Case {
    std::vector<const char*> words;  // after the program name
    bool accepted;
    FileAction action = FileAction::None;
    const char* file = "";
    // -1 is what remains when no -o is given; a given value may also be negative, as in the row
    // with -5.
    int32_t start_page = -1;
    int32_t access_code = 0;
    const char* flags = "";  // letters of the flags set: u l m c
};

class OptionParser : public ::testing::TestWithParam<Case> {};

TEST_P(OptionParser, AcceptsOrRefusesTheWordsAndFillsTheOptions) {
    const Case& c = GetParam();
    // No null pointer ends this array, so the count is the only bound: for "-m -o" it is 3, and
    // the missing value would lie past the end.
    std::vector<const char*> argv = {"zarvik"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    Options o;
    ASSERT_EQ(parse_options(int(argv.size()), argv.data(), o), c.accepted);
    // After a refusal the contents of the options are left unchecked.
    if (!c.accepted) return;
    EXPECT_EQ(o.action, c.action);
    EXPECT_EQ(o.file, c.file);
    EXPECT_EQ(o.start_page, c.start_page);
    EXPECT_EQ(o.access_code, c.access_code);
    // The letters are joined in the fixed order u, l, m, c, whatever the order of the words, so a
    // row must spell its flags that way.
    std::string flags =
        std::string(o.unlock ? "u" : "") + (o.lock ? "l" : "") + (o.model ? "m" : "") + (o.clear ? "c" : "");
    EXPECT_EQ(flags, c.flags);
}

using A = FileAction;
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
        Case{{"-m"}, true, A::None, "", -1, 0, "m"}, Case{{"-u", "-l", "-c"}, true, A::None, "", -1, 0, "ulc"},
        Case{{"-pfoo", "a.bit"}, true, A::Program, "a.bit"}, Case{{"-p", "-v"}, true, A::Program, "-v"},
        Case{{"-p", "a.bit", "-v", "b.bit"}, true, A::Verify, "b.bit"},
        Case{{"-v", "b.bit", "-e", "c.img"}, true, A::Extract, "c.img"},
        Case{{"-e", "x", "-k", "6075"}, true, A::Extract, "x", -1, 6075},
        Case{{"-p", "a", "-o", "-5"}, true, A::Program, "a", -5},
        Case{{"-p", "a", "-o", "10", "-o", "20"}, true, A::Program, "a", 20},
        Case{{"-p", "a", "-o", "  +42xyz"}, true, A::Program, "a", 42},
        Case{{"-p", "a", "-o", "abc"}, true, A::Program, "a", 0},
        Case{{"-p", "a", "-o", "-m"}, true, A::Program, "a", 0},  // the value word is taken whatever it is
        Case{{"-p", "a", "-o", "99999999999"}, true, A::Program, "a", INT32_MAX},
        Case{{"-p", "a", "-o", "-99999999999"}, true, A::Program, "a", INT32_MIN},
        Case{{"-mxyz", "-cq"}, true, A::None, "", -1, 0, "mc"}));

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
