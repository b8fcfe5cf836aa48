// Runs a program as a user would, with its own environment and standard
// input, and collects what it printed and how it ended.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 if killed by a signal
    int signal = 0;
    bool timed_out = false;
    long max_rss_kib = 0;  // the program's peak resident memory
    // From the first SIGINT to the end of the program's output; -1 when none was sent.
    long long ms_after_interrupt = -1;
};

// With interrupt_on given, standard input stays open and the program gets
// SIGINT as soon as its standard output or error contains that text, and
// again every 200 ms until it ends (a signal that comes just before a
// blocking call is only seen at the next one, as a user presses Ctrl-C
// again). With stdout_closed, the program's standard output is a pipe whose
// reader is gone. With descriptor_3 given, the program's descriptor 3 is a
// copy of it; no other descriptor of the caller's reaches the program.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}, const std::string& input = {}, int timeout_s = 60,
              const std::string& interrupt_on = {}, bool stdout_closed = false, int descriptor_3 = -1);

// The environment that preloads library into a program (before the
// sanitizer's runtime, under AddressSanitizer).
std::map<std::string, std::string> preloading(const std::string& library);

}  // namespace testing_support
