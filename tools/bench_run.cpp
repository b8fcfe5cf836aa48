/*
 * Spawns a program with redirected streams, waits for it and turns the kernel's resource record
 * into a Usage. least_of_runs repeats that and keeps the cheapest success or the first failure.
 * The other helpers load and store whole files and read name-and-number statistics.
 */
#include "tools/bench_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace bench {

int repeats = 3;

Usage run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const std::string& in_path,
          const std::string& out_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The extra variables go before the inherited ones, so a lookup that takes the first match, as
    // glibc's getenv does, finds them first.
    std::vector<std::string> env(extra_env);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp, args;
    // envp points into env's strings, so env must not change before the spawn.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words(argv);
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    Usage u;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return u;
    int wstatus = 0;
    rusage r{};
    if (wait4(pid, &wstatus, 0, &r) != pid) return u;
    // Death by a signal gives -1, the same status as a failed spawn.
    u.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    u.cpu_s = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    u.peak_mib = double(r.ru_maxrss) / 1024.0;
    return u;
}

Usage least_of_runs(const std::function<void()>& prepare, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, const std::string& in_path, const std::string& out_path) {
    Usage best;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        const Usage u = run(argv, env, in_path, out_path);
        // A failed run replaces even a cheaper success, so the caller sees its status.
        if (i == 0 || u.status != 0 || (best.status == 0 && u.cpu_s < best.cpu_s)) best = u;
        if (u.status != 0) break;
    }
    return best;
}

std::map<std::string, uint64_t> read_stats(const std::filesystem::path& path) {
    // Reading stops at the first pair that does not parse; a repeated key keeps its last value.
    std::map<std::string, uint64_t> stats;
    std::ifstream in(path);
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value) stats[key] = value;
    return stats;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace bench
