#include "stations/each.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/ending_signals.h"
#include "platform/interrupt.h"
#include "platform/station_wanted.h"
#include "stations/each_output.h"

namespace {

// zarvik's progress line, drawn in place, would only garble the prefixed
// lines of several runs and their summary.
constexpr const char* kProgressVariable = "QUENDROLVAST_PROGRESS";

// Every signal that ends the tools through their close (ending_signals())
// is passed on to every run; SIGCHLD only wakes the loop.
// The handler's end and the loop's end of a pipe: a signal becomes a byte
// that poll() sees, whenever it arrives.
int wake[2] = {-1, -1};

void on_signal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (write(wake[1], &number, 1) < 0) {
        // Full: the loop has 64 KiB of wake-ups to read before it can wait again.
    }
    errno = saved;
}

void catch_signals() {
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("quendrolvast-stations: pipe");
        std::exit(70);
    }
    const sigset_t ending = ending_signals();
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&ending, signal) == 1) sigaction(signal, &action, nullptr);
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
    // A reader of our output that went away must not end the runs half-way.
    std::signal(SIGPIPE, SIG_IGN);
}

uint64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// Once our output is gone, what the runs print is dropped; they go on.
void write_all(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

std::string read_input() {
    std::string input;
    if (isatty(STDIN_FILENO)) return input;
    char buffer[4096];
    while (input.size() < kEachInputLimit) {
        // A signal ends the read (no run starts then).
        const ssize_t n = read(STDIN_FILENO, buffer, std::min(sizeof buffer, kEachInputLimit - input.size()));
        if (n <= 0) break;
        input.append(buffer, static_cast<std::size_t>(n));
    }
    return input;
}

struct Stream {
    int fd = -1;
    int to = -1;  // our descriptor that its lines go to
    std::unique_ptr<PrefixedLines> lines;
};

struct Run {
    const Station* station = nullptr;
    pid_t pid = -1;
    Stream streams[2];  // the run's standard output and error
    int input = -1;     // the writing end of its standard input, while some is left
    std::size_t sent = 0;
    uint64_t started_ns = 0, ended_ns = 0;
    int wait_status = 0;
    bool ended = false;
    std::string last_line;
};

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads what is there; closes the stream at its end.
void pump(Run& run, Stream& stream) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(stream.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;  // nothing more for now
        // At its end, or failing, which poll would report forever.
        if (n <= 0) {
            write_all(stream.to, stream.lines->finish(run.last_line));
            close_fd(stream.fd);
            return;
        }
        write_all(stream.to, stream.lines->add(buffer, static_cast<std::size_t>(n), run.last_line));
    }
}

void feed(Run& run, const std::string& input) {
    for (;;) {
        const ssize_t n = write(run.input, input.data() + run.sent, input.size() - run.sent);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n > 0) run.sent += static_cast<std::size_t>(n);
        if (n <= 0 || run.sent == input.size()) {
            close_fd(run.input);  // all given, or the run does not read it
            return;
        }
    }
}

[[noreturn]] void exec_in_child(const Run& run, char** command, int input, const int output[2], pid_t tool) {
    setpgid(0, 0);
    // Should this tool die, no one passes a Ctrl-C on any more: the run hears
    // a hang-up instead, and ends as the tools end on one, through their close.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != tool) _exit(kSignalStatusBase + SIGHUP);
    const sigset_t ending = ending_signals();
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&ending, signal) == 1) std::signal(signal, SIG_DFL);
    std::signal(SIGCHLD, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(input, STDIN_FILENO);
    dup2(output[0], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    setenv(kStationVariable, run.station->path.c_str(), 1);
    unsetenv(kSerialVariable);
    setenv(kProgressVariable, "0", 1);
    execvp(command[0], command);
    const int error = errno;
    std::fprintf(stderr, "quendrolvast-stations: cannot run %s: %s\n", command[0], std::strerror(error));
    _exit(error == ENOENT ? 127 : 126);
}

// The pipes are made close-on-exec: a run does not hold the others' open.
bool start(Run& run, char** command, bool with_input) {
    int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
    const bool made =
        pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0 && (!with_input || pipe2(in, O_CLOEXEC) == 0);
    const int input = !made ? -1 : with_input ? in[0] : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        for (int* pair : {out, err, in})
            for (int i = 0; i < 2; ++i) close_fd(pair[i]);
        return false;
    }
    run.started_ns = now_ns();
    const pid_t tool = getpid();
    // Until the child has put back the default handlers, a signal passed on
    // to it would run this tool's handler there and be passed on again: it
    // waits, blocked, until then.
    const sigset_t ending = ending_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    run.pid = fork();
    if (run.pid == 0) {
        const int output[2] = {out[1], err[1]};
        exec_in_child(run, command, input, output, tool);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (run.pid > 0) setpgid(run.pid, run.pid);  // so that a signal sent before the child's own call reaches its group
    close(out[1]);
    close(err[1]);
    close(input);
    const int reads[2] = {out[0], err[0]};
    for (int i = 0; i < 2; ++i) {
        run.streams[i].fd = reads[i];
        run.streams[i].to = i == 0 ? STDOUT_FILENO : STDERR_FILENO;
        run.streams[i].lines = std::make_unique<PrefixedLines>(run.station->path + ": ");
        fcntl(reads[i], F_SETFL, O_NONBLOCK);
    }
    run.input = in[1];
    if (run.input >= 0) fcntl(run.input, F_SETFL, O_NONBLOCK);
    if (run.pid < 0) {
        for (Stream& s : run.streams) close_fd(s.fd);
        close_fd(run.input);
        return false;
    }
    return true;
}

// Collects every run that has ended, with what it printed before it did.
void reap(std::vector<Run>& runs) {
    for (Run& run : runs) {
        if (run.ended || waitpid(run.pid, &run.wait_status, WNOHANG) != run.pid) continue;
        run.ended = true;
        run.ended_ns = now_ns();
        // A process the run left behind may hold its pipes open: what is
        // in them now is all that counts.
        for (Stream& stream : run.streams) {
            if (stream.fd < 0) continue;
            pump(run, stream);
            write_all(stream.to, stream.lines->finish(run.last_line));
            close_fd(stream.fd);
        }
        close_fd(run.input);
    }
}

// Without poll() the runs' output cannot be passed on; they are let end.
void wait_for_all(std::vector<Run>& runs) {
    std::perror("quendrolvast-stations: poll");
    for (Run& run : runs) {
        for (Stream& stream : run.streams) close_fd(stream.fd);
        close_fd(run.input);
        while (!run.ended && waitpid(run.pid, &run.wait_status, 0) < 0 && errno == EINTR) {
        }
        run.ended = true;
        run.ended_ns = now_ns();
    }
}

bool all_ended(const std::vector<Run>& runs) {
    for (const Run& run : runs)
        if (!run.ended) return false;
    return true;
}

// Returns the first signal that asked us to end, 0 when none did.
int take_wake_ups(std::vector<Run>& runs, int interrupted) {
    unsigned char signals[64];
    for (ssize_t n; (n = read(wake[0], signals, sizeof signals)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            if (signals[i] == SIGCHLD) continue;
            if (!interrupted) interrupted = signals[i];
            for (const Run& run : runs)
                if (!run.ended) kill(-run.pid, signals[i]);
        }
    }
    reap(runs);
    return interrupted;
}

void serve(std::vector<Run>& runs, const std::string& input, int& interrupted) {
    std::vector<pollfd> fds;
    std::vector<std::pair<Run*, int>> owners;  // the run and which of its descriptors (0, 1: output; 2: input)
    while (!all_ended(runs)) {
        fds.assign(1, pollfd{wake[0], POLLIN, 0});
        owners.assign(1, {nullptr, 0});
        for (Run& run : runs) {
            for (int i = 0; i < 2; ++i) {
                if (run.streams[i].fd < 0) continue;
                fds.push_back({run.streams[i].fd, POLLIN, 0});
                owners.push_back({&run, i});
            }
            if (run.input >= 0) {
                fds.push_back({run.input, POLLOUT, 0});
                owners.push_back({&run, 2});
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR) wait_for_all(runs);
            continue;
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Run& run = *owners[i].first;
            if (owners[i].second == 2) {
                feed(run, input);
            } else {
                pump(run, run.streams[owners[i].second]);
            }
        }
        if (fds[0].revents) interrupted = take_wake_ups(runs, interrupted);
    }
}

}  // namespace

int run_each(const std::vector<Station>& stations, char** command) {
    catch_signals();
    const std::string input = read_input();
    std::vector<Run> runs;
    runs.reserve(stations.size());
    int interrupted = 0;
    for (const Station& station : stations) {
        interrupted = take_wake_ups(runs, interrupted);
        if (interrupted) break;
        runs.emplace_back();
        runs.back().station = &station;
        if (!start(runs.back(), command, !input.empty())) {
            std::perror("quendrolvast-stations: cannot start a run");
            runs.pop_back();
            break;
        }
    }
    serve(runs, input, interrupted);

    std::string table = summary_header();
    bool all_zero = runs.size() == stations.size();
    for (const Run& run : runs) {
        const std::string serial = run.station->serial.empty() ? "-" : run.station->serial;
        table += summary_line({run.station->path, serial, run.wait_status,
                               static_cast<double>(run.ended_ns - run.started_ns) / 1e9, run.last_line});
        all_zero = all_zero && WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0;
    }
    write_all(STDOUT_FILENO, table);
    if (interrupted) return kSignalStatusBase + interrupted;
    return all_zero ? 0 : kSomeRunFailed;
}
