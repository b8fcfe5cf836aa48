/*
 * Turns raw chunks of a run's output into whole prefixed lines and formats the closing table.
 * Chunks go through add in the order they were read; an unfinished tail waits in part_ until a
 * later chunk or finish ends it.
 */
#include "stations/each_output.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>

std::string PrefixedLines::line(const std::string& text, std::string& last) const {
    // The search starts one before the final character, so that a closing carriage return, as in
    // CRLF, does not hide the text: "10%\r20%\r" leaves "20%" in last.
    const std::size_t shown = text.rfind('\r', text.size() >= 2 ? text.size() - 2 : 0);
    const std::string visible = shown == std::string::npos ? text : text.substr(shown + 1);
    // A blank line leaves last as it was.
    if (visible.find_first_not_of(" \t\r") != std::string::npos) {
        last = visible.back() == '\r' ? visible.substr(0, visible.size() - 1) : visible;
    }
    return prefix_ + text + '\n';
}

std::string PrefixedLines::add(const char* data, std::size_t size, std::string& last) {
    std::string lines;
    for (std::size_t at = 0; at < size;) {
        const void* found = std::memchr(data + at, '\n', size - at);
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
        part_.append(data + at, end - at);
        if (!found) break;
        lines += line(part_, last);
        part_.clear();
        at = end + 1;
    }
    return lines;
}

std::string PrefixedLines::finish(std::string& last) {
    if (part_.empty()) return {};
    std::string ended = line(part_, last);
    part_.clear();
    return ended;
}

std::string summary_header() { return "station\tserial\tstatus\tseconds\tlast line\n"; }

std::string summary_line(const RunSummary& run) {
    // The exit status has a meaning only when no signal ended the run.
    const std::string status = WIFSIGNALED(run.wait_status) ? "signal " + std::to_string(WTERMSIG(run.wait_status))
                                                            : std::to_string(WEXITSTATUS(run.wait_status));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", run.seconds);
    return run.path + '\t' + run.serial + '\t' + status + '\t' + seconds + '\t' + run.last_line + '\n';
}
