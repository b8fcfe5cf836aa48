#include "sim/handled_signals.h"

#include <csignal>

namespace sim {

namespace {
#ifdef _WIN32
// The C runtime's own: raising any other number is an invalid parameter there.
constexpr int kHandled[] = {SIGINT, SIGTERM};
#else
// In ascending order, as the list is shown; the real-time ones follow.
constexpr int kHandled[] = {SIGHUP,  SIGINT,    SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                            SIGTERM, SIGSTKFLT, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};
#endif
}  // namespace

bool is_handled_signal(int signal) {
    for (int s : kHandled)
        if (s == signal) return true;
#ifdef SIGRTMIN
    return signal >= SIGRTMIN && signal <= SIGRTMAX;
#else
    return false;
#endif
}

std::string handled_signals_text() {
    std::string text;
    for (int s : kHandled) text += (text.empty() ? "" : ", ") + std::to_string(s);
#ifdef SIGRTMIN
    text += " and " + std::to_string(SIGRTMIN) + " to " + std::to_string(SIGRTMAX);
#endif
    return text;
}

}  // namespace sim
