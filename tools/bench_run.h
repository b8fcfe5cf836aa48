// How the benchmark runs a program: spawned with its input and output
// redirected, its CPU time and peak memory as the kernel counts them, the
// least CPU time of a few runs from a fresh start each; and the files it
// reads and writes around the runs.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Usage {
    int status = -1;
    double cpu_s = 0;
    double peak_mib = 0;
};

// Runs a program with standard input from in_path and both outputs to out_path.
Usage run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const std::string& in_path,
          const std::string& out_path);

// CPU time on a shared machine only ever comes out too high: the run with
// the least CPU time of this many (3 unless set), each after prepare.
extern int repeats;
Usage least_of_runs(const std::function<void()>& prepare, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, const std::string& in_path, const std::string& out_path);

std::map<std::string, uint64_t> read_stats(const std::filesystem::path& path);
std::string slurp(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace bench
