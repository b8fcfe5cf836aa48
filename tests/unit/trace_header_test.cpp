// The access code in a trace's header: hidden where zarvik's command line
// takes it as the value of -k, and only there.
#include <gtest/gtest.h>

#include "platform/trace/header.h"

namespace {

using Words = std::vector<std::string>;

TEST(TraceHeader, HidesTheValueOfKAsTheCommandLineTakesIt) {
    struct Case {
        Words given, written;
    };
    const Case cases[] = {
        {{"-e", "img", "-k", "1234"}, {"-e", "img", "-k", "*"}},
        {{"-kxyz", "1234", "-o", "0"}, {"-kxyz", "*", "-o", "0"}},
        // A value word is taken whatever it is: "-k" as a file name, then a code.
        {{"-p", "-k", "-k", "1234"}, {"-p", "-k", "-k", "*"}},
        {{"-e", "-kx.bit", "-k", "1234"}, {"-e", "-kx.bit", "-k", "*"}},
        {{"-o", "-k", "-m"}, {"-o", "-k", "-m"}},
        {{"-m", "-k"}, {"-m", "-k"}},
        {{"-m", "-c"}, {"-m", "-c"}},
    };
    for (const Case& c : cases) {
        Words args = c.given;
        trace::hide_access_code(args);
        EXPECT_EQ(args, c.written) << testing::PrintToString(c.given);
    }
}

}  // namespace
