// Signals that end a run early. The handler only records the signal; the
// programs and the hardware backend look at the record at points where they
// can still end through their orderly close. Linux: platform/interrupt.cpp;
// the Windows build of kelvask: link/console_windows.cpp, where the console
// handler runs on a thread of its own (hence an atomic, which is lock-free
// and so also safe in a signal handler).
#pragma once

#include <atomic>
#include <csignal>

// 0, or the number of the signal that asked the run to end.
extern std::atomic<int> Interrupted;

// Linux: installs the handler for every signal whose default action ends
// the process without a fault: SIGHUP, SIGINT, SIGQUIT (only for its first
// arrival), SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL,
// SIGPWR, SIGSTKFLT and SIGRTMIN..SIGRTMAX; ignores SIGPIPE and SIGXFSZ, so
// that a closed standard output or a file-size limit cannot stop a flash
// operation half-way. Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS) keep their default action. Standard descriptors that the
// program was started without get /dev/null, so that no file opened later
// takes their number.
// Windows: the console handler for Ctrl-C, Ctrl-Break and the console's
// closing. Call it first thing.
void catch_interrupts();

#ifndef _WIN32
#include "platform/ending_signals.h"

// From here on no signal that catch_interrupts handles is taken: one that
// comes stays pending and ends nothing, for a run whose outcome is settled
// (a file put in place).
void hold_interrupts();
#endif

// The exit status of a run: 128 + the signal's number once a signal asked
// the run to end, else status.
constexpr int kSignalStatusBase = 128;
inline int interrupt_status(int status) { return Interrupted ? kSignalStatusBase + Interrupted : status; }
