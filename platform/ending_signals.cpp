/*
 * Builds the set from empty, adding the named signals and then the real-time range.
 */
#include "platform/ending_signals.h"

#include <initializer_list>

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT})
        sigaddset(&set, signal);
    // glibc settles both bounds at run time.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
    return set;
}
