#include "sim/handled_signals.h"

#include <csignal>

#ifndef _WIN32
#include "platform/ending_signals.h"
#endif

namespace sim {

#ifdef _WIN32
namespace {
// The C runtime's own: raising any other number is an invalid parameter there.
constexpr int kHandled[] = {SIGINT, SIGTERM};
}  // namespace

bool is_handled_signal(int signal) {
    for (int s : kHandled)
        if (s == signal) return true;
    return false;
}

std::string handled_signals_text() {
    std::string text;
    for (int s : kHandled) text += (text.empty() ? "" : ", ") + std::to_string(s);
    return text;
}
#else
// The programs' own list, so that a trace raises only what they end on.
bool is_handled_signal(int signal) {
    const sigset_t ending = ending_signals();
    return signal > 0 && signal < NSIG && sigismember(&ending, signal) == 1;
}

std::string handled_signals_text() {
    std::string text;
    for (int s = 1; s < SIGRTMIN; ++s)
        if (is_handled_signal(s)) text += (text.empty() ? "" : ", ") + std::to_string(s);
    return text + " and " + std::to_string(SIGRTMIN) + " to " + std::to_string(SIGRTMAX);
}
#endif

}  // namespace sim
