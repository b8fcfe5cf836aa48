// The lines of quendrolvast-stations --each: a run's output in pieces as
// the pipe gives it, carriage returns, a part line left at the end, and the
// summary's fields.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "stations/each_output.h"

namespace {

struct LinesCase {
    const char* what;
    std::vector<std::string> pieces;
    std::string out;   // all that add() and finish() gave
    std::string last;  // the last line with text
};

const LinesCase lines_cases[] = {
    {"whole lines", {"Erasing    :\n", "Pass\n"}, "1-1.2: Erasing    :\n1-1.2: Pass\n", "Pass"},
    {"a line in pieces", {"....", "....", "Ok\n"}, "1-1.2: ........Ok\n", "........Ok"},
    {"a question left open at the end",
     {"Continue? (yes or no) "},
     "1-1.2: Continue? (yes or no) \n",
     "Continue? (yes or no) "},
    {"empty and blank lines keep the last one with text",
     {"Model: 1042\n\n  \n"},
     "1-1.2: Model: 1042\n1-1.2: \n1-1.2:   \n",
     "Model: 1042"},
    {"a line redrawn with carriage returns",
     {"erase  10%\rerase  55%\rerase 100%\n"},
     "1-1.2: erase  10%\rerase  55%\rerase 100%\n",
     "erase 100%"},
    {"a CRLF line end", {"Done\r\n"}, "1-1.2: Done\r\n", "Done"},
    {"nothing", {}, "", ""},
};

TEST(EachOutput, CutsLinesPrefixesThemAndKeepsTheLastWithText) {
    for (const LinesCase& c : lines_cases) {
        SCOPED_TRACE(c.what);
        PrefixedLines lines("1-1.2: ");
        std::string out, last;
        for (const std::string& piece : c.pieces) out += lines.add(piece.data(), piece.size(), last);
        out += lines.finish(last);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(last, c.last);
    }
}

TEST(EachOutput, TheSummarySaysTheStatusOrTheSignal) {
    EXPECT_EQ(summary_header(), "station\tserial\tstatus\tseconds\tlast line\n");
    EXPECT_EQ(summary_line({"1-1.2", "DS0001", 18 << 8, 0.416, "Serial: 7"}), "1-1.2\tDS0001\t18\t0.42\tSerial: 7\n");
    EXPECT_EQ(summary_line({"1-1.3", "-", SIGKILL, 3, ""}), "1-1.3\t-\tsignal 9\t3.00\t\n");
}

}  // namespace
