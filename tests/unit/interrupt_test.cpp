// The signal record that every Linux program shares. Each case runs in a
// child process of its own, since it changes the process's signal handling
// and descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/interrupt.h"

namespace {

// A program started with standard input closed: a file it opens later must
// not be the descriptor 0 that the handler replaces to wake a read.
TEST(InterruptDeathTest, HandlerNeverTakesAFileThatTheProgramOpened) {
    EXPECT_EXIT(
        {
            close(STDIN_FILENO);
            catch_interrupts();
            const int file = open("/proc/self/exe", O_RDONLY);
            std::raise(SIGINT);
            const bool kept = file != STDIN_FILENO && fcntl(file, F_GETFD) != -1;
            std::_Exit(kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The confirmation read after a signal ends at once, and standard input is
// never left closed for the next open to take.
TEST(InterruptDeathTest, SignalEndsTheReadOfStandardInputWithoutClosingIt) {
    EXPECT_EXIT(
        {
            int feed[2];
            if (pipe(feed) != 0 || dup2(feed[0], STDIN_FILENO) < 0) std::_Exit(2);
            catch_interrupts();
            std::raise(SIGTERM);
            char byte;
            const bool ended = read(STDIN_FILENO, &byte, 1) == 0;  // the writer is still open: only EOF ends it
            const bool open_still = fcntl(STDIN_FILENO, F_GETFD) != -1;
            std::_Exit(ended && open_still ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(InterruptDeathTest, EachSignalGivesItsOwnStatusAndSigpipeAndSigxfszAreIgnored) {
    std::vector<int> ending = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                               SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) ending.push_back(signal);
    for (const int signal : ending) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                catch_interrupts();
                if (interrupt_status(7) != 7) std::_Exit(1);
                std::raise(SIGPIPE);
                std::raise(SIGXFSZ);
                std::raise(signal);
                std::_Exit(interrupt_status(0));
            },
            ::testing::ExitedWithCode(128 + signal), "");
    }
}

// A fault is no request to end the run: going on after it could do harm.
// Its handling stays what it was before (the default action, or a
// sanitizer's report). The first fault whose handler catch_interrupts
// changed, or 0.
int fault_handled_anew() {
    const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
    struct sigaction before[std::size(faults)];
    for (size_t i = 0; i < std::size(faults); ++i) sigaction(faults[i], nullptr, &before[i]);
    catch_interrupts();
    for (size_t i = 0; i < std::size(faults); ++i) {
        struct sigaction now;
        sigaction(faults[i], nullptr, &now);
        if (now.sa_handler != before[i].sa_handler) return faults[i];
    }
    return 0;
}

TEST(InterruptDeathTest, FaultsKeepTheirHandling) {
    EXPECT_EXIT(std::_Exit(fault_handled_anew()), ::testing::ExitedWithCode(0), "");
}

// Once held, a signal changes nothing: the run ends as it would have.
TEST(InterruptDeathTest, HeldSignalsEndNothing) {
    EXPECT_EXIT(
        {
            catch_interrupts();
            hold_interrupts();
            std::raise(SIGTERM);
            std::raise(SIGRTMIN);
            std::_Exit(interrupt_status(0));
        },
        ::testing::ExitedWithCode(0), "");
}

// A run that hangs after the first Ctrl-\ still ends at the second, as
// SIGQUIT does by default (the core dump is switched off here).
TEST(InterruptDeathTest, SecondSigquitTakesItsDefaultAction) {
    EXPECT_EXIT(
        {
            rlimit no_core;
            no_core.rlim_cur = no_core.rlim_max = 0;
            setrlimit(RLIMIT_CORE, &no_core);
            catch_interrupts();
            std::raise(SIGQUIT);
            if (interrupt_status(0) != 131) std::_Exit(1);
            std::raise(SIGQUIT);
            std::_Exit(2);
        },
        ::testing::KilledBySignal(SIGQUIT), "");
}

}  // namespace
