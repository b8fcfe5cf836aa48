// bench BUILD [FLASHROM [SIZES [REPEATS]]]: programs and verifies generated bitstreams
// with the sim-linked zarvik of the build directory on the simulator's timing
// model and prints what each run cost against what the algorithm prescribes
// and against what the flash itself needs. With FLASHROM, the same machine's
// flashrom writes the same data on its emulated W25Q128FV for a CPU comparison.
//
// A child's peak memory as the kernel reports it includes this process's
// own at the time of the spawn, so the bench keeps itself small: the
// bitstreams are made by mkbit in a process of their own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "sim/chip_catalogue.h"
#include "tools/bench_flashrom.h"
#include "tools/bench_plan.h"
#include "tools/bench_run.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t MiB = 1024 * 1024;

// The device the runs talk to: the timing model on, no transcript, an MCU
// that relays a frame in 20 us plus its SPI clocking.
constexpr uint32_t kTurnaroundUs = 20;
constexpr uint32_t kLatencyMs = 2;  // zarvik's latency timer
constexpr uint32_t kHeadstageAnswerMs = 50;
// The varied runs draw every page program's and erase's time between the
// datasheet's typical and maximum figures from this seed.
constexpr uint64_t kSeed = 18;
// The largest SST part that zarvik's auto-address-increment programming
// works on: the 8 MiB SST25VF064C has no such programming on silicon.
constexpr const char* kSst = "SST25VF032B";
constexpr const char* kPaged[] = {"W25Q128", "N25Q128", "IS25LP128"};
// The fast schedule against the physical floor: the bar, and the goal.
constexpr double kBar = 1.5, kGoal = 1.25;

struct Row {
    std::string chip;
    uint32_t mib;
    std::string schedule;
    bool varied;
};

struct Result {
    bool ok = false;
    double cpu_ms_per_mib = 0;
    double modelled_s = 0;
    double physical_ratio = 0;  // 0: no physical floor (SST)
    std::map<std::string, uint64_t> stats;
};

struct Programs {
    std::string zarvik, mkbit;
};

const bench::Link kLink{sim::LinkTiming{true}, kTurnaroundUs, kLatencyMs, kHeadstageAnswerMs};

uint32_t start_page(const sim::ChipModel& chip, uint32_t bytes) {
    const uint32_t default_start = chip.size_bytes <= 2 * MiB ? 2048 : 16384;
    return uint64_t{default_start} * 256 + bytes <= chip.size_bytes ? default_start : 0;
}

Result bench_row(const Programs& programs, const Row& row, const fs::path& work) {
    const sim::ChipModel* chip = sim::find_chip(row.chip);
    const uint32_t bytes = row.mib * MiB;
    const uint32_t start = start_page(*chip, bytes);
    const fs::path dir =
        work / (row.chip + "-" + std::to_string(row.mib) + "-" + (row.varied ? "varied-" : "") + row.schedule);
    fs::create_directories(dir);
    std::string conf = "flash " + row.chip + "\nusb_timing on\ntranscript off\nspi_turnaround_us " +
                       std::to_string(kTurnaroundUs) + "\n";
    if (row.varied) conf += "timing_varied " + std::to_string(kSeed) + "\n";
    bench::write_file(dir / "device.conf", conf);
    bench::write_file(dir / "answer", "yes\n");
    bench::run({programs.mkbit, (dir / "design.bit").string(), std::to_string(bytes), std::to_string(row.mib)}, {},
               "/dev/null", (dir / "mkbit.txt").string());

    std::vector<std::string> argv = {programs.zarvik, "-p", (dir / "design.bit").string()};
    if (start == 0) argv.insert(argv.end(), {"-o", "0"});
    // The row's schedule, whatever the caller's environment says.
    std::vector<std::string> env = {"QUENDROLVAST_SIM=" + dir.string(), "ZARVIK_SCHEDULE=" + row.schedule};
    // Each run begins with an erased flash.
    const auto erased = [&] {
        for (const char* name : {"flash.bin", "flash.regs"}) fs::remove(dir / name);
    };
    const bench::Usage u =
        bench::least_of_runs(erased, argv, env, (dir / "answer").string(), (dir / "out.txt").string());
    const std::string out = bench::slurp(dir / "out.txt");
    Result r;
    r.stats = bench::read_stats(dir / "stats.txt");
    auto& stats = r.stats;

    sim::BusyTimes busy;
    if (row.varied) busy.seed = kSeed;
    const bench::Plan plan = bench::program_and_verify(*chip, bytes, start, kLink, busy);
    const bool paged = chip->family != sim::Family::SST;
    const bench::Plan physical = bench::physical_floor(*chip, bytes, start, kLink, busy);
    r.cpu_ms_per_mib = u.cpu_s * 1000 / row.mib;
    r.modelled_s = double(stats["virtual_us"]) / 1e6;
    const double floor_s = double(plan.floor_us) / 1e6, physical_s = double(physical.floor_us) / 1e6;
    if (paged) r.physical_ratio = r.modelled_s / physical_s;
    r.ok = u.status == 0 && out.find("Pass\n") != std::string::npos;
    // The prescribed schedule must send what the algorithm prescribes, in
    // the time its floor allows; the fast one must stay within the bar of
    // the flash's own floor, and no schedule may beat that floor.
    if (row.schedule == "default")
        r.ok = r.ok && stats["spi_frames"] == plan.transactions && stats["virtual_us"] <= plan.floor_us * 101 / 100;
    else if (paged)
        r.ok = r.ok && r.physical_ratio <= kBar;
    if (paged) r.ok = r.ok && r.physical_ratio >= 1.0;
    char physical_text[64] = "      - |      -";
    if (paged) std::snprintf(physical_text, sizeof physical_text, "%7.2f | %6.3f", physical_s, r.physical_ratio);
    std::printf(
        "| %-11s | %3u | %5u | %-6s | %-8s | %6.2f | %6.1f | %6.1f | %7llu | %7llu | %5.3f | %6.2f | %6.2f | %7.2f | "
        "%7.2f | %5.3f | %s | %6.4f%% |%s\n",
        row.chip.c_str(), row.mib, start, row.varied ? "varied" : "fixed", row.schedule.c_str(), r.cpu_ms_per_mib,
        u.peak_mib, u.peak_mib - double(stats["flash_resident_bytes"]) / MiB,
        static_cast<unsigned long long>(stats["spi_frames"]), static_cast<unsigned long long>(plan.transactions),
        double(stats["spi_frames"]) / double(plan.transactions), double(stats["usb_bytes_out"]) / MiB,
        double(stats["usb_bytes_in"]) / MiB, r.modelled_s, floor_s, r.modelled_s / floor_s, physical_text,
        100 * u.cpu_s / r.modelled_s, r.ok ? "" : " FAILED");
    return r;
}

// Where a run's modelled time went, from the simulator's record of when the
// first frame of each command began and the last one ended.
void print_phases(const char* what, std::map<std::string, uint64_t> stats) {
    const auto at = [&](const char* key, uint8_t opcode) { return stats[key + std::to_string(opcode)]; };
    const uint64_t erase_from = at("first_us_", 0x06), program_from = at("first_us_", 0x02),
                   verify_from = at("first_us_", 0x03), verify_to = at("last_us_", 0x03), end = stats["virtual_us"];
    const std::tuple<const char*, uint64_t> phases[] = {
        {"handshake, identification", erase_from},
        {"erase (first write enable to first page program)", program_from - erase_from},
        {"program (to the first verify read)", verify_from - program_from},
        {"verify (to the last read's end)", verify_to - verify_from},
        {"lock, close", end - verify_to},
    };
    std::printf("\nWhere the time of %s went (measured in the run):\n", what);
    for (const auto& [name, us] : phases)
        std::printf("  %-50s %8.2f s  %5.1f%%\n", name, double(us) / 1e6, 100.0 * double(us) / double(end));
}

std::vector<uint32_t> parse_sizes(const char* text) {
    std::vector<uint32_t> sizes;
    std::istringstream in(text);
    for (std::string w; std::getline(in, w, ',');) sizes.push_back(uint32_t(std::stoul(w)));
    return sizes;
}

// By chip, schedule, size in MiB and whether the busy times were drawn.
using Results = std::map<std::tuple<std::string, std::string, uint32_t, bool>, Result>;

// The table: every paged part with fixed and drawn times and the SST part,
// at each size that fits, on both schedules. False when a run failed.
bool run_rows(const Programs& programs, const std::vector<uint32_t>& sizes, const fs::path& work, Results& results) {
    std::puts(
        "| chip        | MiB | start | timing | schedule | CPU ms/MiB | peak MiB | less sim flash | SPI tx | "
        "prescribed "
        "| tx ratio | USB out MiB | USB in MiB | modelled s | prescribed floor s | time/prescribed | physical floor s "
        "| time/physical | CPU/modelled |");
    std::puts("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|");
    bool ok = true;
    for (const char* schedule : {"default", "fast"}) {
        std::vector<std::pair<std::string, bool>> chips;
        for (const char* chip : kPaged) chips.insert(chips.end(), {{chip, false}, {chip, true}});
        chips.push_back({kSst, false});
        for (const auto& [chip, varied] : chips) {
            for (uint32_t mib : sizes) {
                if (uint64_t{mib} * MiB > sim::find_chip(chip)->size_bytes) continue;  // does not fit
                const Result r = bench_row(programs, {chip, mib, schedule, varied}, work);
                ok = ok && r.ok;
                results[{chip, schedule, mib, varied}] = r;
            }
        }
    }
    return ok;
}

// The fast schedule against the default and against the physical floor.
void print_fast_schedule(Results& results, const std::vector<uint32_t>& sizes) {
    std::puts("");
    for (uint32_t mib : sizes) {
        const double share = results[{"W25Q128", "fast", mib, false}].modelled_s /
                             results[{"W25Q128", "default", mib, false}].modelled_s;
        std::printf("W25Q128, %u MiB: the fast schedule takes %.1f%% of the default's modelled time\n", mib,
                    100 * share);
    }
    double highest = 0;
    for (const auto& [key, r] : results)
        if (std::get<1>(key) == "fast" && r.physical_ratio > highest) highest = r.physical_ratio;
    std::printf("Fast schedule, page-program parts: at most %.3f times the physical floor (bar %.2f, goal %.2f%s)\n",
                highest, kBar, kGoal, highest <= kGoal ? ", met" : ", NOT MET");
}

// The phases of the W25Q128 runs at the second size given (the only one, if one).
void print_w25q128_phases(Results& results, const std::vector<uint32_t>& sizes) {
    const uint32_t shown = sizes.size() > 1 ? sizes[1] : sizes[0];
    for (const char* schedule : {"default", "fast"}) {
        const std::string what = std::string("W25Q128, ") + std::to_string(shown) + " MiB, " + schedule + " schedule";
        print_phases(what.c_str(), results[{"W25Q128", schedule, shown, false}].stats);
    }
}

// flashrom's CPU time beside zarvik's default-schedule runs; false when
// flashrom failed.
bool compare_with_flashrom(const std::string& flashrom, const fs::path& work, const std::vector<uint32_t>& sizes,
                           Results& results) {
    std::printf("\nflashrom on the same data and place: %s\n", bench::flashrom_command());
    bool ok = true;
    std::map<uint32_t, std::pair<double, double>> cpu;  // MiB -> flashrom, zarvik ms
    for (uint32_t mib : sizes) {
        const uint32_t bytes = mib * MiB;
        const bench::Usage u =
            bench::flashrom_write(flashrom, work, bytes, mib, start_page(*sim::find_chip("W25Q128"), bytes) * 256);
        if (u.status != 0) {
            std::printf("flashrom failed (status %d): see %s\n", u.status, (work / "flashrom-out.txt").c_str());
            ok = false;
            break;
        }
        const double zarvik_ms = results[{"W25Q128", "default", mib, false}].cpu_ms_per_mib * mib;
        cpu[mib] = {u.cpu_s * 1000, zarvik_ms};
        std::printf(
            "  %2u MiB: flashrom %7.0f ms CPU, peak %5.1f MiB; zarvik (sim-linked, default) %6.0f ms: "
            "1/%.1f\n",
            mib, u.cpu_s * 1000, u.peak_mib, zarvik_ms, u.cpu_s * 1000 / zarvik_ms);
    }
    if (cpu.size() >= 2) {
        const auto& [small, large] = std::make_pair(*cpu.begin(), *cpu.rbegin());
        const double mibs = double(large.first - small.first);
        std::printf("  growth per MiB from %u to %u MiB: flashrom %.1f ms, zarvik %.1f ms\n", small.first, large.first,
                    (large.second.first - small.second.first) / mibs,
                    (large.second.second - small.second.second) / mibs);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fputs("usage: bench BUILD_DIR [FLASHROM|-] [SIZES, e.g. 1,4,16] [RUNS, the least CPU of them]\n", stderr);
        return 2;
    }
    if (argc == 5) bench::repeats = std::max(1, std::atoi(argv[4]));
    const fs::path build = fs::absolute(argv[1]);
    const Programs programs{(build / "sim" / "zarvik").string(), (build / "mkbit").string()};
    const std::string flashrom = argc >= 3 && std::string(argv[2]) != "-" ? argv[2] : "";
    const std::vector<uint32_t> sizes = parse_sizes(argc >= 4 ? argv[3] : "1,4,16");
    char pattern[] = "/tmp/zarvik-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path work = pattern;

    Results results;
    bool ok = run_rows(programs, sizes, work, results);
    print_fast_schedule(results, sizes);
    print_w25q128_phases(results, sizes);
    if (!flashrom.empty()) ok = compare_with_flashrom(flashrom, work, sizes, results) && ok;
    if (!ok) {
        std::printf("\nA run failed or missed its bar; its directory is kept in %s\n", work.c_str());
        return 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
