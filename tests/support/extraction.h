// What the end-to-end tests of `zarvik -e FILE` share: a headstage with an
// image to extract, the lines a run prints around it, what a directory
// holds, and a reader that drains a pipe.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_dir.h"

namespace testing_support {

extern const std::string kFound;    // up to the flash's identification
extern const std::string kReading;  // the read of an image of one line of dots
std::string extracting(const std::string& file);

// A headstage whose flash holds some data at the default start page (its
// last byte not 0xFF, so that all of it is the image), and a directory of
// FILE's own inside the simulator's.
struct ImageHeadstage {
    SimDir dir;
    std::string target = dir.path() + "/target";
    std::vector<uint8_t> data;

    explicit ImageHeadstage(uint32_t size = 700);
    std::string image() const { return std::string(data.begin(), data.end()); }
};

// What a directory holds, as lstat and the bytes show it: an entry that
// appears, vanishes or changes in any way shows as a difference.
struct Entry {
    mode_t mode;  // type and permissions
    uid_t uid;
    gid_t gid;
    std::string bytes;  // a regular file's contents, a link's target
    bool operator==(const Entry& o) const { return mode == o.mode && uid == o.uid && gid == o.gid && bytes == o.bytes; }
};
std::map<std::string, Entry> listing(const std::string& directory);

// A user other than the one running the tests, who owns nothing here.
constexpr uid_t kNobody = 65534;
// Makes the simulator's directory and files nobody's, FILE's directory left
// as it is (root only); false, after a test failure saying why, when it cannot.
bool hand_to_nobody(const ImageHeadstage& h);
// Makes program and args those that run it as nobody, through setpriv.
void run_as_nobody(std::string& program, std::vector<std::string>& args);

// True when the run sent a read command to the flash.
bool read_the_flash(const SimDir& dir);

// Collects what comes out of a descriptor until its last writer closes it.
class Drain {
public:
    explicit Drain(std::function<int()> open_reader);
    std::string finish();
    // finish() for the reader of the named pipe at path: a reader that no
    // writer reached (the run never opened the pipe) is released, also one
    // whose open came only after the run.
    std::string finish_pipe(const std::string& path);

private:
    std::string bytes_;
    std::atomic<bool> opened_{false};
    std::thread thread_;
};

}  // namespace testing_support
