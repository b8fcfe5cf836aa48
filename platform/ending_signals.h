// The signals whose default action ends a process without a fault, which
// the programs catch to end through their orderly close (catch_interrupts)
// and the only ones that a simulated run may raise: SIGHUP, SIGINT, SIGQUIT,
// SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,
// SIGSTKFLT and SIGRTMIN..SIGRTMAX. Linux only.
#pragma once

#include <csignal>

sigset_t ending_signals();
