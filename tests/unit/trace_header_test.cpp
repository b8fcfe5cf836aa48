// A trace's format: the access code hidden in its header where zarvik's
// command line takes it, and a header and every kind of line read back as
// they were written.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/trace/calls.h"
#include "platform/trace/header.h"

namespace {

using Words = std::vector<std::string>;

TEST(TraceHeader, HidesTheValueOfKAsTheCommandLineTakesIt) {
    struct Case {
        Words given, written;
    };
    const Case cases[] = {
        {{"-e", "img", "-k", "1234"}, {"-e", "img", "-k", "*"}},
        // The program ignores what follows the letter; a code written there is hidden too.
        {{"-kxyz", "1234", "-o", "0"}, {"-k*", "*", "-o", "0"}},
        {{"-e", "x.bin", "-k6075", "-u"}, {"-e", "x.bin", "-k*", "*"}},
        {{"-m", "-k6075"}, {"-m", "-k*"}},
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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(TraceHeader, ReadsBackWhatItWrote) {
    // Every field set, and set apart from its default, with the characters
    // the format escapes and empty words, the last one too (zarvik -e "").
    const trace::Header written{.program = "zarvik",
                                .version = "2.9.0\tbeta",
                                .schedule = "fast",
                                .args = {"-p", "dir\\with\ttab\nand line", "", "-o", "0", "-e", ""}};
    trace::Header read;
    for (const std::string& line : lines_of(trace::header_text(written))) {
        EXPECT_TRUE(trace::parse_header_line(line, read)) << line;
        // Each line the writer makes holds something: a line whose key the
        // reader steps over would leave the header as it was.
        trace::Header alone;
        trace::parse_header_line(line, alone);
        if (line.rfind("# quendrolvast trace", 0) != 0) {
            EXPECT_TRUE(alone != trace::Header{}) << "a line the reader steps over: " << line;
        }
    }
    EXPECT_TRUE(read == written) << trace::header_text(read);
    EXPECT_EQ(trace::mismatch(read, written), "");
}

TEST(TraceLine, EveryKindOfCallReadsBackAsItWasWritten) {
    const uint8_t bytes[] = {0x59, 0xa6, 0x00, 0x04, 0x9f, 0x00, 0x0a, 0xff};
    const trace::Call calls[] = {
        trace::open_call(const_cast<char*>("Quendrolvast MCU A"), FT_OPEN_BY_DESCRIPTION),
        trace::open_call(const_cast<char*>("FT1234"), FT_OPEN_BY_SERIAL_NUMBER),
        trace::close_call(),
        trace::write_call(sizeof bytes, 5, bytes),
        trace::write_call(0, 0, nullptr),
        trace::read_call(sizeof bytes, 3, bytes),
        trace::bit_mode_call(0xff, FT_BITMODE_SYNC_FIFO),
        trace::usb_parameters_call(65536, 65536),
        trace::flow_control_call(FT_FLOW_RTS_CTS, 0x11, 0x13),
        trace::chars_call(1, 2, 3, 4),
        trace::timeouts_call(100, 0),
        trace::latency_call(2),
        trace::purge_call(FT_PURGE_RX | FT_PURGE_TX),
        trace::queue_status_call(4096),
        trace::sleep_call(10000),
        trace::clock_call(123456789012ULL),
        trace::signal_call(15, true),
        trace::signal_call(2, false),
        trace::file_call("sub dir/a\tb\\c.bit", std::vector<uint8_t>(32, 0xab)),
    };
    for (trace::Call written : calls) {
        written.t_us = 1000;
        written.status = written.op.rfind("FT_", 0) == 0 ? int64_t{FT_IO_ERROR} : -1;
        for (const uint64_t end : {uint64_t{1500}, trace::kNoEnd}) {
            written.end_us = end;
            const std::string line = trace::format_line(written);
            trace::Call read;
            ASSERT_TRUE(trace::parse_line(line.substr(0, line.size() - 1), read)) << line;
            EXPECT_EQ(read, written) << line;
            EXPECT_EQ(trace::format_line(read), line);
        }
    }
}

}  // namespace
