// bench BUILD [FLASHROM [SIZES]]: programs and verifies generated bitstreams
// with the sim-linked zarvik of the build directory on the simulator's timing
// model and prints what each run cost against what the algorithm prescribes.
// With FLASHROM, the same machine's flashrom programs a 16 MiB image on its
// emulated W25Q128FV for a CPU comparison.
//
// A child's peak memory as the kernel reports it includes this process's
// own at the time of the spawn, so the bench keeps itself small: the
// bitstreams are made by mkbit in a process of their own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/chip_catalogue.h"
#include "tools/bench_plan.h"
#include "tools/bitgen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr uint32_t MiB = 1024 * 1024;

// The device the runs talk to: the timing model on, no transcript, an MCU
// that relays a frame in 20 us plus its SPI clocking.
constexpr uint32_t kTurnaroundUs = 20;
constexpr uint32_t kLatencyMs = 2;  // zarvik's latency timer
constexpr uint32_t kHeadstageAnswerMs = 50;
// The largest SST part that zarvik's auto-address-increment programming
// works on: the 8 MiB SST25VF064C has no such programming on silicon.
constexpr const char* kSst = "SST25VF032B";

struct Usage {
    int status = -1;
    double cpu_s = 0;
    double peak_mib = 0;
};

// Runs a program with standard input from in_path and output to out_path, and
// reports its CPU time and peak resident memory.
Usage run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const std::string& in_path,
          const std::string& out_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> env(extra_env);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp, args;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words(argv);
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    Usage u;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return u;
    int wstatus = 0;
    rusage r{};
    if (wait4(pid, &wstatus, 0, &r) != pid) return u;
    u.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    u.cpu_s = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    u.peak_mib = double(r.ru_maxrss) / 1024.0;
    return u;
}

std::map<std::string, uint64_t> read_stats(const fs::path& path) {
    std::map<std::string, uint64_t> stats;
    std::ifstream in(path);
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value) stats[key] = value;
    return stats;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// CPU time on a shared machine only ever comes out too high: each run is
// made this often and its least CPU time taken.
constexpr int kRepeats = 3;

// The run with the least CPU time of kRepeats, each from a fresh start made by prepare.
template <typename Prepare>
Usage least_of_runs(const Prepare& prepare, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& in_path, const std::string& out_path) {
    Usage best;
    for (int i = 0; i < kRepeats; ++i) {
        prepare();
        const Usage u = run(argv, env, in_path, out_path);
        if (i == 0 || u.status != 0 || (best.status == 0 && u.cpu_s < best.cpu_s)) best = u;
        if (u.status != 0) break;
    }
    return best;
}

struct Row {
    std::string chip;
    uint32_t mib;
    std::string schedule;
};

struct Result {
    bool ok = false;
    double cpu_ms_per_mib = 0;
    double modelled_s = 0;
    bench::Plan plan;
};

struct Programs {
    std::string zarvik, mkbit;
};

Result bench_row(const Programs& programs, const Row& row, const fs::path& work) {
    const sim::ChipModel* chip = sim::find_chip(row.chip);
    const uint32_t bytes = row.mib * MiB;
    const uint32_t default_start = chip->size_bytes <= 2 * MiB ? 2048 : 16384;
    const uint32_t start = uint64_t{default_start} * 256 + bytes <= chip->size_bytes ? default_start : 0;

    const fs::path dir = work / (row.chip + "-" + std::to_string(row.mib) + "-" + row.schedule);
    fs::create_directories(dir);
    write_file(dir / "device.conf", "flash " + row.chip + "\nusb_timing on\ntranscript off\nspi_turnaround_us " +
                                        std::to_string(kTurnaroundUs) + "\n");
    write_file(dir / "answer", "yes\n");
    run({programs.mkbit, (dir / "design.bit").string(), std::to_string(bytes), std::to_string(row.mib)}, {},
        "/dev/null", (dir / "mkbit.txt").string());

    std::vector<std::string> argv = {programs.zarvik, "-p", (dir / "design.bit").string()};
    if (start != default_start) argv.insert(argv.end(), {"-o", "0"});
    std::vector<std::string> env = {"QUENDROLVAST_SIM=" + dir.string()};
    if (row.schedule != "default") env.push_back("ZARVIK_SCHEDULE=" + row.schedule);
    // Each run begins with an erased flash.
    const auto erased = [&] {
        for (const char* name : {"flash.bin", "flash.regs"}) fs::remove(dir / name);
    };
    const Usage u = least_of_runs(erased, argv, env, (dir / "answer").string(), (dir / "out.txt").string());
    const std::string out = slurp(dir / "out.txt");
    auto stats = read_stats(dir / "stats.txt");

    const bench::Link link{sim::LinkTiming{true}, kTurnaroundUs, kLatencyMs, kHeadstageAnswerMs};
    const bench::Plan plan = bench::program_and_verify(*chip, bytes, start, link);
    Result r;
    r.plan = plan;
    // The prescribed schedule must send what the algorithm prescribes, in
    // the time its floor allows.
    r.ok = u.status == 0 && out.find("Pass\n") != std::string::npos &&
           (row.schedule != "default" ||
            (stats["spi_frames"] == plan.transactions && stats["virtual_us"] <= plan.floor_us * 101 / 100));
    r.cpu_ms_per_mib = u.cpu_s * 1000 / row.mib;
    r.modelled_s = double(stats["virtual_us"]) / 1e6;
    const double floor_s = double(plan.floor_us) / 1e6;
    std::printf(
        "| %-11s | %3u | %5u | %-8s | %6.2f | %6.1f | %6.1f | %7llu | %7llu | %5.3f | %6.2f | %6.2f | %7.2f | %7.2f | "
        "%6.4f | %6.4f%% |%s\n",
        row.chip.c_str(), row.mib, start, row.schedule.c_str(), r.cpu_ms_per_mib, u.peak_mib,
        u.peak_mib - double(stats["flash_resident_bytes"]) / MiB, static_cast<unsigned long long>(stats["spi_frames"]),
        static_cast<unsigned long long>(plan.transactions), double(stats["spi_frames"]) / double(plan.transactions),
        double(stats["usb_bytes_out"]) / MiB, double(stats["usb_bytes_in"]) / MiB, r.modelled_s, floor_s,
        r.modelled_s / floor_s, 100 * u.cpu_s / r.modelled_s, r.ok ? "" : " FAILED");
    return r;
}

// flashrom writing and verifying a 16 MiB image on its emulated W25Q128FV.
double flashrom_cpu_ms_per_mib(const std::string& flashrom, const fs::path& work) {
    const fs::path image = work / "flashrom-image.bin", chip = work / "flashrom-chip.bin";
    const std::vector<uint8_t> data = bitgen::sample_file(bitgen::config_data(16 * MiB - 4096, 16));
    std::string bytes(data.begin(), data.end());
    bytes.resize(16 * MiB, '\xFF');
    write_file(image, bytes);
    const auto erased = [&] { fs::remove(chip); };
    const Usage u =
        least_of_runs(erased, {flashrom, "-p", "dummy:emulate=W25Q128FV,image=" + chip.string(), "-w", image.string()},
                      {}, "/dev/null", (work / "flashrom-out.txt").string());
    if (u.status != 0) {
        std::printf("flashrom failed (status %d): see %s\n", u.status, (work / "flashrom-out.txt").c_str());
        return 0;
    }
    std::printf(
        "\nflashrom -p dummy:emulate=W25Q128FV,image=FILE -w (16 MiB): %.0f ms CPU, %.1f ms per MiB, peak %.1f MiB\n",
        u.cpu_s * 1000, u.cpu_s * 1000 / 16, u.peak_mib);
    return u.cpu_s * 1000 / 16;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fputs("usage: bench BUILD_DIR [FLASHROM|-] [SIZES, e.g. 1,4,8]\n", stderr);
        return 2;
    }
    const fs::path build = fs::absolute(argv[1]);
    const Programs programs{(build / "sim" / "zarvik").string(), (build / "mkbit").string()};
    const std::string flashrom = argc >= 3 && std::string(argv[2]) != "-" ? argv[2] : "";
    std::vector<uint32_t> sizes = {1, 4, 8};
    if (argc == 4) {
        sizes.clear();
        std::istringstream in(argv[3]);
        for (std::string w; std::getline(in, w, ',');) sizes.push_back(uint32_t(std::stoul(w)));
    }
    char pattern[] = "/tmp/zarvik-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path work = pattern;

    std::puts(
        "| chip        | MiB | start | schedule | CPU ms/MiB | peak MiB | less sim flash | SPI tx | prescribed | tx "
        "ratio "
        "| USB out MiB | USB in MiB | modelled s | floor s | time/floor | CPU/modelled |");
    std::puts("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|");
    bool ok = true;
    std::map<std::pair<std::string, uint32_t>, Result> w25q;  // by schedule and size
    for (const char* schedule : {"default", "fast"}) {
        for (const char* chip : {"W25Q128", kSst}) {
            for (uint32_t mib : sizes) {
                if (uint64_t{mib} * MiB > sim::find_chip(chip)->size_bytes) continue;  // does not fit
                const Result r = bench_row(programs, {chip, mib, schedule}, work);
                ok = ok && r.ok;
                if (std::string(chip) == "W25Q128") w25q[{schedule, mib}] = r;
            }
        }
    }
    std::puts("");
    for (uint32_t mib : sizes) {
        const double share = w25q[{"fast", mib}].modelled_s / w25q[{"default", mib}].modelled_s;
        std::printf("W25Q128, %u MiB: the fast schedule takes %.1f%% of the default's modelled time\n", mib,
                    100 * share);
        ok = ok && share <= 0.40;
    }
    const Result& largest = w25q[{"default", sizes.back()}];
    std::printf("\nWhere the floor of W25Q128, %u MiB, default schedule goes:\n", sizes.back());
    for (const auto& [part, us] : largest.plan.parts_us)
        std::printf("  %-30s %8.2f s  %5.1f%%\n", part.c_str(), double(us) / 1e6,
                    100.0 * double(us) / double(largest.plan.floor_us));
    if (!flashrom.empty()) {
        const double fr = flashrom_cpu_ms_per_mib(flashrom, work);
        if (fr > 0)
            std::printf(
                "zarvik (sim-linked, W25Q128, %u MiB, default schedule) %.2f ms CPU per MiB: 1/%.1f of flashrom's\n",
                sizes.back(), largest.cpu_ms_per_mib, fr / largest.cpu_ms_per_mib);
    }
    if (!ok) {
        std::printf("\nA run failed or missed its target; its directory is kept in %s\n", work.c_str());
        return 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
