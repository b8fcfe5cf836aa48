// Signals that end a run early. The handler only records the signal; the
// programs and the hardware backend look at the record at points where they
// can still end through their orderly close.
#pragma once

#include <csignal>

// 0, or the number of the signal that asked the run to end.
extern volatile std::sig_atomic_t Interrupted;

// Installs the handler for SIGINT and SIGTERM.
void catch_interrupts();
