#include "platform/interrupt.h"

#include <unistd.h>

volatile std::sig_atomic_t Interrupted = 0;

namespace {
// Closing standard input makes a confirmation read that has not begun yet
// return at once too, instead of blocking after the signal was handled.
void on_interrupt(int signal) {
    Interrupted = signal;
    close(STDIN_FILENO);
}
}  // namespace

void catch_interrupts() {
    // No SA_RESTART: a blocked read of the confirmation returns, and the
    // run can end through the closing sequence.
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
