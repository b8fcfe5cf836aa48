// Signals that end a run early. The handler only records the signal; the
// programs and the hardware backend look at the record at points where they
// can still end through their orderly close.
#pragma once

#include <csignal>

// 0, or the number of the signal that asked the run to end.
extern volatile std::sig_atomic_t Interrupted;

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGQUIT (the last
// only for its first arrival) and ignores SIGPIPE and SIGXFSZ, so that a
// closed standard output or a file-size limit cannot stop a flash operation
// half-way.
// Standard descriptors that the program was started without get /dev/null,
// so that no file opened later takes their number. Call it first thing.
void catch_interrupts();

// The exit status of a run: 128 + the signal's number once a signal asked
// the run to end, else status.
int interrupt_status(int status);
