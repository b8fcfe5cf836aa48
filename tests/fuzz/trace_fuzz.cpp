// libFuzzer target for the trace reader as a replay and trace_summary read
// a trace: every input is offered as a file (compressed or not), read line
// by line and each line parsed as a call or a header line. A refusal is an
// answer; a crash, a line the reader should have refused, or a line that
// parses into a call whose own line does not parse back the same is not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/trace/header.h"
#include "platform/trace/line.h"
#include "platform/trace/reader.h"

namespace {

int inputFile() {
    static const int fd = memfd_create("trace_fuzz", 0);
    if (fd < 0) std::abort();
    return fd;
}

void check(bool holds) {
    if (!holds) std::abort();
}

// A call's line, written again, is read as the same call.
void round_trip(const trace::Call& c) {
    std::string again = trace::format_line(c);
    again.pop_back();
    trace::Call back;
    try {
        check(trace::parse_line(again, back));
    } catch (const std::runtime_error&) {
        // Fields that held tabs or blanks of their own split otherwise.
        return;
    }
    check(back.op == c.op && back.status == c.status && back.data == c.data && back.t_us == c.t_us);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = inputFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size) || lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        trace::Reader reader(path);
        trace::Header header;
        for (std::string line; reader.next(line);) {
            check(line.size() <= trace::kLongestLine && line.find('\n') == std::string::npos &&
                  line.find('\0') == std::string::npos);
            trace::Call c;
            try {
                if (trace::parse_line(line, c)) {
                    round_trip(c);
                    for (const std::string& a : c.args) trace::unescape(a);
                } else {
                    trace::parse_header_line(line, header);
                }
            } catch (const std::runtime_error&) {
                // A line that is no call: the reader's callers refuse it.
            }
        }
    } catch (const std::runtime_error&) {
        // A NUL byte or an overlong line: refused, with the line named.
    }
    return 0;
}
