// What quendrolvast-stations --each makes of the runs' output: their lines
// with the station's path in front, and the summary table at the end.
#pragma once

#include <cstddef>
#include <string>

// One output stream of one run, cut into lines.
class PrefixedLines {
public:
    explicit PrefixedLines(std::string prefix) : prefix_(std::move(prefix)) {}
    // The complete lines among what has come so far, each with the prefix
    // in front; a part line waits for its end. `last` receives the last of
    // them with any text on it, without prefix and line break; where it holds
    // carriage returns, the part after the last one (what a terminal shows).
    std::string add(const char* data, std::size_t size, std::string& last);
    // The part line that the run left without a line break, ended with one.
    std::string finish(std::string& last);

private:
    std::string line(const std::string& text, std::string& last) const;

    std::string prefix_;
    std::string part_;
};

struct RunSummary {
    std::string path, serial;  // serial: "-" when the station has none
    int wait_status = 0;       // as waitpid gives it
    double seconds = 0;
    std::string last_line;
};

// The table's first line, and one line per run; tab-separated: station path,
// serial number, exit status (or "signal N"), seconds, the last line.
std::string summary_header();
std::string summary_line(const RunSummary& run);
