// Dry runs with several stations: a simulator directory that holds one
// directory per station, the sim-linked quendrolvast-stations that lists
// them, and a production script that runs unchanged on them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/sim_dir.h"
#include "tools/bitgen.h"

using testing_support::read_file;
using testing_support::SimDir;
using testing_support::write_file;

namespace {

// A station of a bench: its directory, private as the simulator wants it,
// and its settings.
void add_station(const SimDir& dir, const std::string& path, const std::string& settings, mode_t mode = 0700) {
    const std::string station = dir.path() + "/" + path;
    // A fatal ASSERT leaves only this helper, so the calling test carries on with the bench as far
    // as it got.
    ASSERT_EQ(mkdir(station.c_str(), mode), 0);
    // mkdir filters its mode through the umask, chmod does not. With a umask of 022 a wanted 0770
    // would come out as 0750, and the test of a group-writable directory would have nothing to
    // refuse.
    ASSERT_EQ(chmod(station.c_str(), mode), 0);
    // Empty settings leave the station without a device.conf, not with an empty one.
    if (!settings.empty()) write_file(station + "/device.conf", settings);
}

// Holds a station's lock for as long as it lives, as a run that has it does.
class Holder {
public:
    // flock works on a read-only descriptor, and O_CREAT covers a station that has no lock file
    // yet. If open fails, fd_ is -1 and the flock check reports it.
    explicit Holder(const std::string& station) : fd_(open((station + "/lock").c_str(), O_RDONLY | O_CREAT, 0644)) {
        EXPECT_EQ(flock(fd_, LOCK_EX), 0);
    }
    // The lock belongs to the open file, so it goes once no descriptor refers to it any more. The
    // lock file itself stays in the directory.
    ~Holder() { close(fd_); }

private:
    int fd_;
};

testing_support::RunResult run_stations(const SimDir& dir, const std::vector<std::string>& args,
                                        const std::map<std::string, std::string>& env = {}) {
    std::map<std::string, std::string> all = env;
    // insert keeps an entry that is already there, so a QUENDROLVAST_SIM given in env wins over
    // the path of dir.
    all.insert({"QUENDROLVAST_SIM", dir.path()});
    return testing_support::run(STATIONS_SIM, args, all, {}, 30);
}

// Ports out of order on disk, a station without device and one of another
// product, a directory that names no port.
void make_bench(const SimDir& dir) {
    // As text, 1-1.10 sorts before 1-1.2. Only a comparison of the port numbers puts it last, as
    // the listing test expects.
    add_station(dir, "1-1.10", "serial 10\n");
    add_station(dir, "1-1.2", "");
    // The two numbers differ: usb_serial is what the list shows and what a station is chosen by,
    // serial is what zarvik -m prints. The same station is therefore DS0002 in one expectation and
    // "Serial: 9" in another.
    add_station(dir, "1-1.3", "usb_serial DS0002\nserial 9\n");
    add_station(dir, "1-1.7", "device absent\n");
    add_station(dir, "1-1.8", "description Dual RS232-HS A\n");
    // The listing passes over this directory, and the production script test uses it as its work
    // folder.
    add_station(dir, "notes", "");
}

TEST(SimStations, ListsTheBenchInPortOrderAndABusyStationAsBusy) {
    SimDir dir;
    make_bench(dir);
    const auto r = run_stations(dir, {});
    // Six directories give three rows: 1-1.7, 1-1.8 and notes are left out, and a dash stands for
    // a station that has no usb_serial.
    EXPECT_EQ(r.out, "-\t1-1.2\tfree\nDS0002\t1-1.3\tfree\n-\t1-1.10\tfree\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Taken only after the first listing, so the two runs see the same bench and differ in the
    // lock alone.
    Holder held(dir.path() + "/1-1.3");
    EXPECT_EQ(run_stations(dir, {}).out, "-\t1-1.2\tfree\nDS0002\t1-1.3\tbusy\n-\t1-1.10\tfree\n");
}

struct OneCase {
    const char* what;
    std::string settings;  // device.conf at the top; none when empty
    bool unset = false;    // QUENDROLVAST_SIM unset
    std::string out;
    int status;
};

const OneCase one_station_cases[] = {
    {"a single-station directory", "", false, "-\t1-1\tfree\n", 0},
    {"a single-station directory with a serial number", "usb_serial DS0009\n", false, "DS0009\t1-1\tfree\n", 0},
    {"the default device", "", true, "-\t1-1\tfree\n", 0},
    {"no device", "device absent\n", false, "", 1},
};

TEST(SimStations, ASingleStationDirectoryIsOneStation) {
    for (const OneCase& c : one_station_cases) {
        SCOPED_TRACE(c.what);
        SimDir dir;
        if (!c.settings.empty()) dir.configure(c.settings);
        // The default-device case must not hand over the path of dir, which run_stations would
        // add.
        const auto r = c.unset ? testing_support::run(STATIONS_SIM, {}, {{"QUENDROLVAST_SIM", ""}}, {}, 30)
                               : run_stations(dir, {});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

// Anyone who may write a station's directory could plant a link in it.
TEST(SimStations, EveryStationDirectoryMustBeTheUsersAlone) {
    SimDir dir;
    add_station(dir, "1-1.2", "");
    // Group write permission on one station is enough: the runs below refuse the whole bench, with
    // status 70, and do not just leave 1-1.3 out.
    add_station(dir, "1-1.3", "", 0770);
    // A plain listing and a --each run have to refuse alike. Empty standard output also shows that
    // 1-1.2, whose mode is in order, was not listed first.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--each", "/bin/true"}}) {
        const auto r = run_stations(dir, args);
        EXPECT_EQ(r.status, 70);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(dir.path() + "/1-1.3: others may write it"), std::string::npos) << r.err;
    }
    // zarvik gives the same refusal although no station was named and 1-1.2 comes first in port
    // order.
    const auto zarvik = testing_support::run(ZARVIK_SIM, {"-m"}, {{"QUENDROLVAST_SIM", dir.path()}}, {}, 30);
    EXPECT_EQ(zarvik.status, 70);
    EXPECT_NE(zarvik.err.find(dir.path() + "/1-1.3: others may write it"), std::string::npos) << zarvik.err;
}

struct ChoiceCase {
    const char* what;
    std::map<std::string, std::string> env;
    bool hold_first;  // another run has 1-1.2
    // out_has is looked for anywhere in the output, while err must match in full once its @ has
    // become the path of the bench.
    std::string out_has, err;
};

// The printed serial tells which station a run took: 7 is 1-1.2, which has no settings of its own,
// 9 is 1-1.3 and 10 is 1-1.10.
const ChoiceCase choice_cases[] = {
    {"by path", {{"QUENDROLVAST_STATION", "1-1.3"}}, false, "Serial: 9\n", ""},
    {"by serial number", {{"QUENDROLVAST_STATION", "DS0002"}}, false, "Serial: 9\n", ""},
    {"by the older variable", {{"QUENDROLVAST_SERIAL", "DS0002"}}, false, "Serial: 9\n", ""},
    {"the newer variable wins",
     {{"QUENDROLVAST_STATION", "1-1.10"}, {"QUENDROLVAST_SERIAL", "DS0002"}},
     false,
     "Serial: 10\n",
     ""},
    {"none named: the first", {}, false, "Serial: 7\n", ""},
    {"none named: the first that no other run has", {}, true, "Serial: 9\n", ""},
    {"a name that matches nothing",
     {{"QUENDROLVAST_STATION", "1-9"}},
     false,
     "Can't open FT2232H device! \n",
     "simulator: QUENDROLVAST_STATION=1-9 matches no station in @; there are: - 1-1.2; DS0002 1-1.3; - 1-1.10\n"},
    {"the older variable takes no path",
     {{"QUENDROLVAST_SERIAL", "1-1.3"}},
     false,
     "Can't open FT2232H device! \n",
     "simulator: QUENDROLVAST_SERIAL=1-1.3 matches no station in @; there are: - 1-1.2; DS0002 1-1.3; - 1-1.10\n"},
};

TEST(SimStations, ARunTakesTheStationNamedOrTheFirstFree) {
    for (const ChoiceCase& c : choice_cases) {
        SCOPED_TRACE(c.what);
        SimDir dir;
        make_bench(dir);
        std::map<std::string, std::string> env = c.env;
        env.insert({"QUENDROLVAST_SIM", dir.path()});
        // Declared after dir, so the lock is held during the run below and given up before the
        // directory goes.
        std::unique_ptr<Holder> held = c.hold_first ? std::make_unique<Holder>(dir.path() + "/1-1.2") : nullptr;
        const auto r = testing_support::run(ZARVIK_SIM, {"-m"}, env, {}, 30);
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
        std::string err = c.err;
        // The bench's path is known only at run time, so the table holds one @ in its place; only
        // the first is replaced.
        if (err.find('@') != std::string::npos) err.replace(err.find('@'), 1, dir.path());
        EXPECT_EQ(r.err, err);
    }
}

// What a line's script does, with the sim-linked builds first on PATH.
const char* const kScript =
    "quendrolvast-stations | awk -F '\\t' '$3 == \"free\" { print $2 }' > stations.txt\n"
    "quendrolvast-stations --each zarvik -p design.bit -o 0\n";

struct ScriptCase {
    const char* what;
    std::string input;
    int status;
    bool programmed;
};

const ScriptCase script_cases[] = {
    {"the answer piped in reaches every run", "yes\n", 0, true},
    {"no: every run declines", "no\n", 4, false},
    {"no answer: every run declines", "", 4, false},
};

TEST(SimStations, AProductionScriptRunsUnchangedOnTheBench) {
    // Cutting STATIONS_SIM at its last slash gives the folder that goes first on PATH, where the
    // script's bare command names are looked up.
    const std::string sim_folder = std::string(STATIONS_SIM).substr(0, std::string(STATIONS_SIM).rfind('/'));
    const std::string text = bitgen::config_data(300000, 42);
    const std::vector<uint8_t> file = bitgen::sample_file(text);
    for (const ScriptCase& c : script_cases) {
        SCOPED_TRACE(c.what);
        SimDir dir;
        make_bench(dir);
        const std::string work = dir.path() + "/notes";
        write_file(work + "/design.bit", std::string(file.begin(), file.end()));
        const std::string script = "cd " + work + " && " + kScript;
        const auto r = testing_support::run(
            "/bin/sh", {"-c", script},
            {{"QUENDROLVAST_SIM", dir.path()}, {"PATH", sim_folder + ":" + std::getenv("PATH")}}, c.input, 60);
        // The shell's status is that of its last command, the --each run: 4 when the runs decline.
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(read_file(work + "/stations.txt"), "1-1.2\n1-1.3\n1-1.10\n");
        for (const std::string path : {"1-1.2", "1-1.3", "1-1.10"}) {
            SCOPED_TRACE(path);
            EXPECT_NE(r.out.find(path + ": Continue? (yes or no) "), std::string::npos) << r.out;
            // The prompt ends without a newline, so a declined run prints "Aborting..." right
            // behind it on the same line. That joined text must be missing exactly when the
            // station was programmed.
            EXPECT_EQ(r.out.find(path + ": Continue? (yes or no) Aborting...\n") == std::string::npos, c.programmed);
            const std::string image = read_file(dir.path() + "/" + path + "/flash.bin");
            // compare also copes with an image shorter than text: it then reports a difference,
            // which counts as not programmed.
            EXPECT_EQ(image.compare(0, text.size(), text) == 0, c.programmed);
        }
    }
}

}  // namespace
