/*
 * Spawns a program with its three standard streams on pipes, then serves all of them from one poll
 * loop, so that neither side stalls on a full output pipe while the other waits. The loop ends
 * when both output streams have closed, when the deadline passes or when poll fails; only then is
 * the child reaped and its exit status, signal and peak memory recorded. Interrupts are sent from
 * the same loop, triggered by the output collected so far.
 */
#include "tests/support/run.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testing_support {

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& input, int timeout_s,
              const std::string& interrupt_on, bool stdout_closed, int descriptor_3) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (descriptor_3 >= 0) posix_spawn_file_actions_adddup2(&actions, descriptor_3, 3);
    // The child must not keep the original pipe ends: holding the write end of its own standard
    // input, it would never see end of file there.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    // Nothing that the test runner left open reaches the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, descriptor_3 >= 0 ? 4 : 3);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // An inherited variable that env also sets is left out, so each name in env appears once,
        // with the caller's value.
        if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [key, value] : env) environment.push_back(key + "=" + value);
    // These pointers refer into the strings of environment and words, so both vectors must be
    // complete before the pointers are taken and must outlive the spawn.
    std::vector<char*> envp, argv;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = args;
    words.insert(words.begin(), program);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the child's ends still open here, the reads below would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // posix_spawn returns the error number itself, so rc is used and not errno.
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    int open_streams = 2;
    if (stdout_closed) {
        close(out[0]);
        // poll skips an entry whose descriptor is negative, so -1 marks a finished stream from
        // here on.
        out[0] = -1;
        --open_streams;
    }

    // Writing to a program that has already ended must give an error here, not kill the test
    // runner.
    signal(SIGPIPE, SIG_IGN);
    size_t fed = 0;
    bool interrupted = false;
    std::chrono::steady_clock::time_point interrupted_at;
    if (input.empty() && interrupt_on.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    RunResult result;
    // One deadline for the whole run: output does not extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    constexpr int kInterruptAgainMs = 200;
    while (open_streams > 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        // Checked before poll, for which a negative timeout would mean waiting without limit.
        if (left <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // Standard input is polled only while there is input left; an idle writable pipe would
        // make poll return at once, over and over. After an interrupt the wait is cut to 200 ms,
        // so a quiet program gets the next SIGINT.
        int ready =
            poll(fds, in[1] >= 0 && fed < input.size() ? 3 : 2, interrupted ? std::min(left, kInterruptAgainMs) : left);
        if (ready < 0 && errno != EINTR) break;
        if (ready == 0 && interrupted) kill(pid, SIGINT);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[65536];
            // A hangup alone does not end a stream, since the pipe may still hold data; only a
            // read that returns nothing or fails does.
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(chunk, size_t(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --open_streams;
            }
        }
        // The whole collected text is searched, so a match split over two reads is still found.
        if (!interrupt_on.empty() && !interrupted &&
            (result.out.find(interrupt_on) != std::string::npos ||
             result.err.find(interrupt_on) != std::string::npos)) {
            kill(pid, SIGINT);
            interrupted = true;
            interrupted_at = std::chrono::steady_clock::now();
        }
        if (in[1] >= 0 && fed < input.size() && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in[1], input.data() + fed, input.size() - fed);
            if (n > 0) fed += size_t(n);
            // Closing after the last byte gives the program its end of file. With interrupt_on it
            // stays open, so the program cannot end merely because its input did.
            if (n <= 0 || (fed == input.size() && interrupt_on.empty())) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (interrupted)
        result.ms_after_interrupt =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - interrupted_at)
                .count();
    // Descriptors are still open here after a timeout or a failed poll, or when standard input was
    // kept open.
    for (int fd : {in[1], out[0], err[0]})
        if (fd >= 0) close(fd);
    int wstatus = 0;
    rusage usage = {};
    // wait4 reports the usage of this one child, where getrusage would merge all children reaped
    // so far.
    wait4(pid, &wstatus, 0, &usage);
    result.max_rss_kib = usage.ru_maxrss;
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

std::map<std::string, std::string> preloading(const std::string& library) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept in front: "a=1" becomes "a=1:verify_asan_link_order=0". Without
    // the added option, AddressSanitizer refuses to start when another library is loaded before
    // its runtime.
    return {{"LD_PRELOAD", library},
            {"ASAN_OPTIONS", (asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"}};
}

}  // namespace testing_support
