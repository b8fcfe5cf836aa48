#include "platform/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::atomic<int> Interrupted{0};

namespace {
// /dev/null, put over standard input by the handler.
int quiet_input = -1;

// Putting /dev/null over standard input makes a confirmation read that has
// not begun yet return at once too, instead of blocking after the signal was
// handled. Descriptor 0 is always the program's standard input here (or the
// /dev/null that stands in for it), never a file the program opened.
void on_interrupt(int signal) {
    const int saved = errno;
    Interrupted = signal;
    dup2(quiet_input, STDIN_FILENO);
    errno = saved;
}

void fill_if_closed(int fd, int flags) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", flags);  // takes the lowest free number: fd
}
}  // namespace

void catch_interrupts() {
    fill_if_closed(STDIN_FILENO, O_RDONLY);
    fill_if_closed(STDOUT_FILENO, O_WRONLY);
    fill_if_closed(STDERR_FILENO, O_WRONLY);
    quiet_input = open("/dev/null", O_RDONLY | O_CLOEXEC);

    // No SA_RESTART: a blocked read of the confirmation, or the open of a
    // FIFO without a writer, returns, and the run can end through its close.
    const sigset_t ending = ending_signals();
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGQUIT && sigismember(&ending, signal) == 1) sigaction(signal, &action, nullptr);
    // Ctrl-\ ends the run as Ctrl-C does; a second one, should the run hang,
    // still dumps core.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGQUIT, &action, nullptr);
    // A closed reader or a file-size limit then fails the write, with EPIPE
    // or EFBIG, and the run ends through its error path.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void hold_interrupts() {
    const sigset_t ending = ending_signals();
    sigprocmask(SIG_BLOCK, &ending, nullptr);
}
