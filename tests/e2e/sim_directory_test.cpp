// The simulator directory as the sim-linked programs use it: one run at a
// time holds the device, a missing directory or a bad setting stops a run
// before it reaches the device, and what a run keeps is never torn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "sim/directory.h"
#include "tests/support/sim_dir.h"
#include "tests/support/spi_frames.h"
#include "tools/bitgen.h"

using testing_support::calls_of;
using testing_support::d2xx_calls;
using testing_support::read_file;
using testing_support::SimDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

const std::string kBanner = "zarvik v2.9\n";
const std::string kModelLines = "Model: 1042\nSerial: 7\n";

// Every file of a directory, by name, with its contents (a link as "-> target").
std::map<std::string, std::string> files_of(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : read_file(entry.path());
    }
    return files;
}

// The run that finds the lock held changes nothing in the directory: not
// the holder's image, nor its transcript as it is being written.
TEST(SimDirectory, SecondRunAtTheSameTimeCannotOpenTheDeviceAndTouchesNothing) {
    SimDir dir;
    ASSERT_EQ(dir.run(ZARVIK_SIM, {"-m"}).status, 1042 & 0xff);
    write_file(dir.path() + "/transcript.txt.new", "the holder's transcript as it goes\n");
    write_file(dir.path() + "/transcript.txt.Ab12Cd", "the holder's transcript as it goes\n");
    const int lock = open((dir.path() + "/lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);  // another run holds the device
    const auto before = files_of(dir.path());
    auto held = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(held.out, kBanner + "Can't open FT2232H device! \n");
    EXPECT_EQ(held.err, "simulator: another run holds the device in " + dir.path() + "\n");
    EXPECT_EQ(held.status, 1);
    EXPECT_TRUE(files_of(dir.path()) == before);
    close(lock);
    auto free = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_NE(free.out.find(kModelLines), std::string::npos);
    EXPECT_EQ(free.status, 1042 & 0xff);
}

// Each of two runs at once either has the device for its whole run or
// cannot open it; neither sees the other's half-written image.
TEST(SimDirectory, PairedRunsNeverInterleave) {
    SimDir dir;
    ASSERT_EQ(dir.run(ZARVIK_SIM, {"-m"}).status, 1042 & 0xff);  // the image exists from here on
    int ran = 0;
    for (int pair = 0; pair < 20; ++pair) {
        testing_support::RunResult a, b;
        std::thread other([&] { b = dir.run(ZARVIK_SIM, {"-m"}); });
        a = dir.run(ZARVIK_SIM, {"-m"});
        other.join();
        for (const auto* r : {&a, &b}) {
            SCOPED_TRACE(pair);
            if (r->status == 1) {
                EXPECT_EQ(r->out, kBanner + "Can't open FT2232H device! \n");
            } else {
                EXPECT_EQ(r->status, 1042 & 0xff) << r->out << r->err;
                EXPECT_NE(r->out.find(kModelLines), std::string::npos);
                ++ran;
            }
        }
    }
    EXPECT_GE(ran, 20);
    EXPECT_EQ(dir.image().size(), 16u << 20);
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(dir.transcript()));
}

std::string sample_bitfile(const std::string& directory, uint32_t size) {
    const std::vector<uint8_t> bytes = bitgen::sample_file(bitgen::config_data(size, 5));
    write_file(directory + "/design.bit", std::string(bytes.begin(), bytes.end()));
    return directory + "/design.bit";
}

constexpr uint32_t kSector = 64 * 1024;

// The lower part locked, and the five sectors from page 0 holding zeros.
void lock_and_fill(const SimDir& dir) {
    ASSERT_EQ(dir.run(ZARVIK_SIM, {"-l"}).status, 0);
    std::vector<uint8_t> image = dir.image();
    std::fill(image.begin(), image.begin() + 5 * kSector, 0x00);
    dir.write_image(image);
}

// A run killed with SIGKILL half-way through -p leaves the flash as the
// part was at that moment: unlocked, the sectors erased so far erased, the
// rest as before.
TEST(SimDirectory, ARunKilledHalfWayLeavesTheFlashAsTheChipWas) {
    const std::string sample = testing_support::make_temp_dir("qbit");
    const std::string bit = sample_bitfile(sample, 300000);  // five sectors
    const std::vector<std::string> program = {"-p", bit, "-o", "0"};

    // Which write carries the third sector erase.
    SimDir whole;
    lock_and_fill(whole);
    const std::string locked = read_file(whole.path() + "/flash.regs");
    ASSERT_EQ(whole.run(ZARVIK_SIM, program, "yes\n").status, 0);
    unsigned writes = 0, erases = 0;
    for (const sim::Call& w : calls_of(whole.transcript(), "FT_Write")) {
        ++writes;
        for (const auto& payload : testing_support::spi_payloads({w}))
            if (!payload.empty() && payload[0] == 0xD8) ++erases;
        if (erases == 3) break;
    }
    ASSERT_EQ(erases, 3u);

    // The run waits at that write; kill -9 from outside once the second
    // sector shows erased, which is then the last erase it made.
    SimDir dir;
    lock_and_fill(dir);
    write_file(dir.path() + "/device.conf", "pause FT_Write " + std::to_string(writes) + " 60000\n");
    write_file(sample + "/erased", std::string(kSector, '\xff'));
    const std::string kill_when_erased =
        "exec 3<&0; \"$0\" \"$@\" <&3 & pid=$!; "
        "until cmp -s -n 65536 -i 65536:0 \"$QUENDROLVAST_SIM/flash.bin\" \"$ERASED\"; do sleep 0.01; done; "
        "kill -9 $pid; wait $pid";
    std::vector<std::string> args = {"-c", kill_when_erased, ZARVIK_SIM};
    args.insert(args.end(), program.begin(), program.end());
    auto killed = testing_support::run(
        "/bin/sh", args, {{sim::kDirectoryVariable, dir.path()}, {"ERASED", sample + "/erased"}}, "yes\n");
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    const std::vector<uint8_t> image = dir.image();
    ASSERT_EQ(image.size(), 16u << 20);
    EXPECT_TRUE(std::all_of(image.begin(), image.begin() + 2 * kSector, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(
        std::all_of(image.begin() + 2 * kSector, image.begin() + 5 * kSector, [](uint8_t b) { return b == 0; }));
    EXPECT_NE(read_file(dir.path() + "/flash.regs"), locked);
    EXPECT_EQ(read_file(dir.path() + "/flash.regs"), "status 0\nfunction 0\n");

    // The killed run's transcript under its temporary name; the next run clears it away.
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".tmp-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    };
    EXPECT_EQ(leftovers().size(), 1u);
    write_file(dir.path() + "/device.conf", "");
    EXPECT_EQ(dir.run(ZARVIK_SIM, {"-m"}).status, 1042 & 0xff);
    EXPECT_TRUE(leftovers().empty());
    fs::remove_all(sample);
}

struct Planted {
    const char* name;  // the link planted in the directory, to a file of another's
    bool refused;      // the run stops (70) naming it, rather than replacing the link
};

class PlantedLink : public ::testing::TestWithParam<Planted> {};

// A link in the directory never leads a write elsewhere: the files that
// are opened in place refuse it, those that are replaced replace the link.
TEST_P(PlantedLink, IsNeverFollowed) {
    const Planted& c = GetParam();
    SimDir dir;
    ASSERT_EQ(dir.run(ZARVIK_SIM, {"-m"}).status, 1042 & 0xff);
    const std::string elsewhere = testing_support::make_temp_dir("qvictim");
    const std::string victim = elsewhere + "/victim";
    write_file(victim, "not the simulator's\n");
    const std::string planted = dir.path() + "/" + c.name;
    fs::remove(planted);
    fs::create_symlink(victim, planted);
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(read_file(victim), "not the simulator's\n");
    if (c.refused) {
        EXPECT_EQ(r.status, 70);
        EXPECT_NE(r.err.find(planted + ": Too many levels of symbolic links"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_symlink(planted));
    } else {
        EXPECT_EQ(r.status, 1042 & 0xff) << r.err;
    }
    fs::remove_all(elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Sim, PlantedLink,
                         ::testing::Values(Planted{"lock", true}, Planted{"flash.bin", true},
                                           Planted{"flash.regs", true}, Planted{"transcript.txt", false},
                                           Planted{"stats.txt", false}, Planted{"transcript.txt.new", false},
                                           Planted{"flash.bin.new", false}, Planted{"flash.regs.new", false},
                                           Planted{"stats.txt.new", false}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

struct Shared {
    const char* name;
    mode_t mode;
    uid_t owner;  // 0: the test's own user
    const char* reason;
};

class SharedDirectory : public ::testing::TestWithParam<Shared> {};

// Anyone else who may write to the directory could plant links in it:
// such a directory is refused before anything is opened there.
TEST_P(SharedDirectory, IsRefusedNamingIt) {
    const Shared& c = GetParam();
    SimDir dir;
    if (c.owner != 0 && chown(dir.path().c_str(), c.owner, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "giving the directory to another user needs root";
    ASSERT_EQ(chmod(dir.path().c_str(), c.mode), 0);
    auto r = dir.run(ZARVIK_SIM, {"-m"});
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(r.err.find(std::string(sim::kDirectoryVariable) + " names " + dir.path() + ": " + c.reason),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Sim, SharedDirectory,
                         ::testing::Values(Shared{"others_may_write", 0777, 0, "others may write it"},
                                           Shared{"sticky_but_writable", 01777, 0, "others may write it"},
                                           Shared{"group_may_write", 0770, 0, "others may write it"},
                                           Shared{"another_users", 0755, 12345, "owned by another user (uid 12345)"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Linked {
    const char* name;
    uid_t owner;         // of the link; 0: the test's own user
    const char* suffix;  // after the link's name in QUENDROLVAST_SIM
};

class LinkedDirectory : public ::testing::TestWithParam<Linked> {};

// A link in a /tmp that another user planted could lead to a directory of
// their choosing, private to the one who runs: it is not followed.
TEST_P(LinkedDirectory, IsFollowedOnlyWhenItIsTheUsersOwn) {
    const Linked& c = GetParam();
    SimDir dir;
    const std::string made = dir.path() + "/headstage";
    const std::string link = dir.path() + "/link";
    ASSERT_EQ(mkdir(made.c_str(), 0755), 0);
    fs::create_directory_symlink(made, link);
    if (c.owner != 0 && lchown(link.c_str(), c.owner, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    const std::string named = link + c.suffix;
    auto r = testing_support::run(ZARVIK_SIM, {"-m"}, {{sim::kDirectoryVariable, named}});
    if (c.owner == 0) {
        EXPECT_EQ(r.status, 1042 & 0xff) << r.err;
        EXPECT_TRUE(fs::exists(made + "/flash.bin"));
        return;
    }
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(r.err.find(std::string(sim::kDirectoryVariable) + " names " + named +
                         ": a symbolic link of another user (uid 12345)"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(made));
}

INSTANTIATE_TEST_SUITE_P(Sim, LinkedDirectory,
                         ::testing::Values(Linked{"own_link", 0, ""}, Linked{"another_users_link", 12345, ""},
                                           Linked{"another_users_link_named_with_a_slash", 12345, "/"}),
                         [](const auto& info) { return std::string(info.param.name); });

// mkdir -p as the docs show it, with the usual umask: the owner's own.
TEST(SimDirectory, AnOwnDirectoryWithTheUsualModeIsTaken) {
    SimDir dir;
    const std::string made = dir.path() + "/headstage";
    ASSERT_EQ(mkdir(made.c_str(), 0755), 0);
    auto r = testing_support::run(ZARVIK_SIM, {"-m"}, {{sim::kDirectoryVariable, made}});
    EXPECT_EQ(r.status, 1042 & 0xff) << r.err;
    EXPECT_TRUE(fs::exists(made + "/flash.bin"));
}

// Under a file-size limit (its signal ignored, so that the write fails with
// EFBIG) a file of the simulator that cannot be written whole stops the run
// with a line and status 70; nothing half-written is left in its place.
struct Limited {
    const char* name;
    const char* blocks;  // ulimit -f, in 512-byte blocks
    bool image_first;    // the image made before, without the limit
    const char* file;    // what the line names
};

class FileSizeLimit : public ::testing::TestWithParam<Limited> {};

TEST_P(FileSizeLimit, StopsTheSimulatorWithALineAndStatus70) {
    const Limited& c = GetParam();
    SimDir dir;
    const std::string bit = sample_bitfile(dir.path(), 300000);
    if (c.image_first) {
        ASSERT_EQ(dir.run(ZARVIK_SIM, {"-m"}).status, 1042 & 0xff);
    }
    const auto before = files_of(dir.path());
    auto r = testing_support::run(
        "/bin/sh",
        {"-c", std::string("ulimit -f ") + c.blocks + "; trap '' XFSZ; exec \"$0\" \"$@\"", ZARVIK_SIM, "-p", bit},
        {{sim::kDirectoryVariable, dir.path()}});
    EXPECT_EQ(r.status, 70) << r.out;
    EXPECT_NE(r.err.find("simulator: cannot write " + dir.path() + "/" + c.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "lock" || name == "stats.txt" || before.count(name)) << name << " left behind";
    }
    if (c.image_first) {
        EXPECT_EQ(read_file(dir.path() + "/transcript.txt"), before.at("transcript.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, FileSizeLimit,
                         ::testing::Values(Limited{"new_image", "2048", false, "flash.bin."},
                                           Limited{"transcript", "64", true, "transcript.txt."}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Broken {
    const char* name;
    // device.conf; "MISSING": the variable names a directory that is not
    // there; "REGS " and the text of flash.regs
    std::string conf;
    std::string err;  // what standard error must contain
};

class BrokenDirectory : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenDirectory, StopsEveryProgramBeforeTheDeviceWithTheReason) {
    const Broken& c = GetParam();
    SimDir dir;
    std::string path = dir.path();
    if (c.conf == "MISSING")
        path += "/gone";
    else if (c.conf.rfind("REGS ", 0) == 0)
        write_file(dir.path() + "/flash.regs", c.conf.substr(5));
    else
        dir.configure(c.conf);
    std::string err = c.err;
    if (c.conf == "MISSING") err = path + err;
    struct Program {
        const char* path;
        std::string out;  // printed before the first device call
    };
    for (const Program& p : {Program{KELVASK_SIM, ""}, Program{MORRUNDE_SIM, ""}, Program{ZARVIK_SIM, kBanner}}) {
        SCOPED_TRACE(p.path);
        auto r = testing_support::run(p.path, {"-m"}, {{sim::kDirectoryVariable, path}});
        EXPECT_EQ(r.out, p.out);
        EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 70);
    }
    EXPECT_FALSE(std::ifstream(dir.path() + "/transcript.txt").good());
}

INSTANTIATE_TEST_SUITE_P(
    Sim, BrokenDirectory,
    ::testing::Values(
        Broken{"missing_directory", "MISSING", ": No such file or directory"},
        Broken{"unknown_chip", "model 5\n\nflash W25Q999\n", "device.conf line 3: bad value in 'flash W25Q999'"},
        Broken{"unknown_timing", "timing page_us 5\n", "device.conf line 1: bad value"},
        Broken{"unknown_flash_fault", "# faults\nflash_fault latch_lost 2\n", "device.conf line 2"},
        Broken{"value_too_many", "spi_answer 3 0\nfail FT_Write 1 4 9\n", "device.conf line 2: too many values"},
        // A signal that would kill, stop or fault the program rather than end it through its close.
        Broken{"signal_that_kills", "raise FT_Write 3 9\n",
               "device.conf line 1: signal 9 is not one the programs end on (1, 2, 3, 10, 12, 14, 15, 16, 26, 27, 29, "
               "30 and 34 to 64) in 'raise FT_Write 3 9'"},
        Broken{"signal_that_stops", "# stopped\nraise sleep_us 1 19\n", "device.conf line 2: signal 19 is not one"},
        Broken{"signal_that_faults", "raise FT_Read 1 11\n", "device.conf line 1: signal 11 is not one"},
        Broken{"no_signal", "raise FT_Read 1 0\n", "device.conf line 1: signal 0 is not one"},
        // Registers are bytes in hex, as the simulator writes them.
        Broken{"register_not_hex", "REGS status zz\nfunction 0\n",
               "flash.regs: the status register's value is no byte in hex: 'zz'"},
        Broken{"register_too_wide", "REGS status ffffffffffff\nfunction 0\n",
               "flash.regs: the status register's value is no byte in hex: 'ffffffffffff'"},
        Broken{"register_without_value", "REGS status 0\nfunction\n",
               "flash.regs: the function register's value is no byte in hex: ''"},
        Broken{"register_unknown", "REGS status 0\nfunction 0\nsecurity 1\n",
               "flash.regs: unknown register 'security'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct Unreadable {
    const char* name;
    const char* file;    // device.conf or flash.regs
    const char* kind;    // what stands there
    const char* reason;  // the end of the line that names it
};

class UnreadableFile : public ::testing::TestWithParam<Unreadable> {};

// A settings or register file that is there but cannot be read whole is
// no "default device": the run stops naming it, and a FIFO is neither
// waited on nor opened twice.
TEST_P(UnreadableFile, StopsTheRunNamingIt) {
    const Unreadable& c = GetParam();
    SimDir dir;
    const std::string path = dir.path() + "/" + c.file;
    const std::string kind = c.kind;
    if (kind == "directory") {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else if (kind == "fifo") {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
        write_file(path, std::string(c.file) == "device.conf" ? "flash W25X40\n" : "status 0\nfunction 0\n");
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
    }
    // Root reads a file of mode 000 unless the run is without that power.
    const bool root = kind == "mode 000" && access(path.c_str(), R_OK) == 0;
    if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root reads a file of mode 000";
    const std::vector<std::string> without = {"--bounding-set=-dac_override,-dac_read_search", ZARVIK_SIM, "-m"};
    auto r =
        testing_support::run(root ? "/usr/bin/setpriv" : ZARVIK_SIM, root ? without : std::vector<std::string>{"-m"},
                             {{sim::kDirectoryVariable, dir.path()}}, "", 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.status, 70);
    EXPECT_EQ(r.err, "simulator: cannot " + std::string(std::string(c.file) == "device.conf" ? "read " : "open ") +
                         path + ": " + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Sim, UnreadableFile,
    ::testing::Values(Unreadable{"settings_directory", "device.conf", "directory", "not a regular file"},
                      Unreadable{"settings_fifo", "device.conf", "fifo", "not a regular file"},
                      Unreadable{"settings_mode_000", "device.conf", "mode 000", "Permission denied"},
                      Unreadable{"registers_directory", "flash.regs", "directory", "Is a directory"},
                      Unreadable{"registers_fifo", "flash.regs", "fifo", "not a regular file"},
                      Unreadable{"registers_mode_000", "flash.regs", "mode 000", "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// A flash.bin with holes (made by truncate, or copied sparse) on a full
// filesystem: its space is reserved before it is mapped, so a run stops
// with a line and status 70 rather than SIGBUS half-way through -p. The
// full filesystem is a small tmpfs in a mount namespace of the test's own.
TEST(SimDirectory, ASparseImageOnAFullFilesystemStopsTheRunBeforeTheDevice) {
    if (testing_support::run("/usr/bin/unshare", {"-rm", "true"}).status != 0)
        GTEST_SKIP() << "no user and mount namespace here to mount a small filesystem in";
    SimDir dir;
    const std::string bit = sample_bitfile(dir.path(), 300000);
    const std::string full = dir.path() + "/full";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    const std::string script =
        "mount -t tmpfs -o size=256k,mode=0700 tmpfs \"$D\" && truncate -s 16M \"$D/flash.bin\" || exit 99; "
        "\"$0\" \"$@\"; status=$?; echo; ls -A \"$D\"; exit $status";
    auto r =
        testing_support::run("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script, ZARVIK_SIM, "-p", bit, "-o", "0"},
                             {{sim::kDirectoryVariable, full}, {"D", full}}, "yes\n");
    EXPECT_EQ(r.status, 70) << r.out << r.err;
    EXPECT_EQ(r.err, "simulator: cannot reserve the space of " + full + "/flash.bin: No space left on device\n");
    // Nothing but what was there, and the lock: no temporary left.
    EXPECT_EQ(r.out.substr(r.out.rfind("\n\n") + 2), "flash.bin\nlock\n") << r.out;
}

}  // namespace
