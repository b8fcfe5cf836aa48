// Where `zarvik -e FILE` puts the image, by what FILE is: a new or replaced
// regular file, put in place whole and keeping the old one's owner and mode;
// a pipe, socket, terminal or /dev/null written directly, also through a
// link such as /dev/fd/3; anything else refused before the flash is read.
// Nothing but FILE is ever created or changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "tests/support/extraction.h"

namespace fs = std::filesystem;
using testing_support::Drain;
using testing_support::Entry;
using testing_support::extracting;
using testing_support::kFound;
using testing_support::kReading;
using testing_support::listing;
using testing_support::read_the_flash;
using testing_support::RunResult;
using Headstage = testing_support::ImageHeadstage;

namespace {

using testing_support::kNobody;
const std::string kAccess = ZARVIK_ACCESS_CODE;

void write_old(const std::string& path, mode_t mode) {
    testing_support::write_file(path, "old");
    chmod(path.c_str(), mode);
}

enum class Outcome { Replaced, Written, Refused };

struct FileKind {
    const char* name;
    std::string file;                              // below the target directory
    std::function<void(const std::string&)> make;  // makes FILE; nothing: FILE is absent
    Outcome outcome;
    mode_t mode;         // FILE's permissions after a replacement
    std::string reason;  // of a refusal, after "FILE: "
    bool other_user;     // run by a user that may not write what FILE's owner may (nobody, under root)
    bool fifo;           // FILE is a named pipe that a reader drains
};

class ZarvikImageFile : public ::testing::TestWithParam<FileKind> {};

TEST_P(ZarvikImageFile, GoesWhereTheKindOfFileSays) {
    const FileKind& c = GetParam();
    Headstage h;
    const std::string file = h.target + "/" + c.file;
    if (c.make) c.make(file);
    const bool as_nobody = c.other_user && geteuid() == 0;
    if (as_nobody) {
        ASSERT_TRUE(testing_support::hand_to_nobody(h));
    }
    const std::map<std::string, Entry> before = listing(h.target);

    std::vector<std::string> args = {"-e", file, "-k", kAccess};
    std::string program = ZARVIK_SIM;
    if (as_nobody) testing_support::run_as_nobody(program, args);
    std::unique_ptr<Drain> reader;
    if (c.fifo) reader = std::make_unique<Drain>([file] { return open(file.c_str(), O_RDONLY); });
    const RunResult r = h.dir.run(program, args);
    const std::string drained = reader ? reader->finish_pipe(file) : "";
    chmod(h.target.c_str(), 0755);  // for the clean-up of the row that made it read-only

    EXPECT_FALSE(r.timed_out);
    std::map<std::string, Entry> after = listing(h.target);
    if (c.outcome == Outcome::Refused) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kFound + extracting(file));
        EXPECT_EQ(r.err, "Cannot open file\n" + file + ": " + c.reason + "\n");
        EXPECT_FALSE(read_the_flash(h.dir));
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kFound + extracting(file) + kReading);
        EXPECT_EQ(r.err, "");
    }
    if (c.outcome == Outcome::Replaced) {
        const std::string name = fs::path(c.file).filename().string();
        ASSERT_EQ(after.count(name), 1u);
        const Entry& made = after[name];
        EXPECT_EQ(made.mode, S_IFREG | c.mode);
        const bool existed = before.count(name) != 0;
        EXPECT_EQ(made.uid, existed ? before.at(name).uid : geteuid());
        EXPECT_EQ(made.gid, existed ? before.at(name).gid : getegid());
        EXPECT_EQ(made.bytes, std::string(h.data.begin(), h.data.end()));
        after.erase(name);
        std::map<std::string, Entry> rest = before;
        rest.erase(name);
        EXPECT_EQ(after, rest);  // no temporary file left, a hard link keeps the old contents
    } else {
        EXPECT_EQ(after, before);
    }
    if (c.fifo) {
        EXPECT_EQ(drained, std::string(h.data.begin(), h.data.end()));
    }
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(h.dir.transcript()));
}

const std::string kOnlyThrough = "; only a link to a pipe, socket, terminal or /dev/null is written through";

void link_to(const std::string& file, const std::string& target) { fs::create_symlink(target, file); }

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikImageFile,
    ::testing::Values(
        FileKind{"absent", "out.img", {}, Outcome::Replaced, 0600, "", false, false},
        FileKind{"name_of_250_bytes", std::string(246, 'n') + ".img", {}, Outcome::Replaced, 0600, "", false, false},
        FileKind{"regular_file_keeps_owner_and_mode",
                 "out.img",
                 [](const std::string& f) {
                     write_old(f, 0640);
                     if (geteuid() == 0 && chown(f.c_str(), kNobody, kNobody) != 0) std::abort();
                 },
                 Outcome::Replaced, 0640, "", false, false},
        FileKind{"set_id_and_sticky_bits_are_not_carried", "out.img", [](const std::string& f) { write_old(f, 07755); },
                 Outcome::Replaced, 0755, "", false, false},
        // Root may write it, so it is replaced and keeps its mode; any other user may not.
        FileKind{"read_only_file_of_the_running_user", "out.img", [](const std::string& f) { write_old(f, 0444); },
                 geteuid() == 0 ? Outcome::Replaced : Outcome::Refused, 0444, "Permission denied", false, false},
        FileKind{"hard_link_keeps_the_old_contents",
                 "out.img",
                 [](const std::string& f) {
                     write_old(f, 0644);
                     fs::create_hard_link(f, f + ".other");
                 },
                 Outcome::Replaced, 0644, "", false, false},
        FileKind{"file_the_user_may_not_write", "out.img", [](const std::string& f) { write_old(f, 0444); },
                 Outcome::Refused, 0, "Permission denied", true, false},
        FileKind{"directory_the_user_may_not_write",
                 "out.img",
                 [](const std::string& f) {
                     write_old(f, 0666);
                     chmod(fs::path(f).parent_path().c_str(), 0555);
                 },
                 Outcome::Refused, 0, "cannot create a file in its directory: Permission denied", true, false},
        FileKind{"missing_directory", "missing/out.img", {}, Outcome::Refused, 0,
                 "cannot create a file in its directory: No such file or directory", false, false},
        FileKind{"directory", "out.img", [](const std::string& f) { fs::create_directory(f); }, Outcome::Refused, 0,
                 "Is a directory", false, false},
        FileKind{"named_pipe", "out.img", [](const std::string& f) { mkfifo(f.c_str(), 0600); }, Outcome::Written, 0,
                 "", false, true},
        FileKind{"link_to_a_named_pipe",
                 "out.img",
                 [](const std::string& f) {
                     mkfifo((f + ".pipe").c_str(), 0600);
                     link_to(f, f + ".pipe");
                 },
                 Outcome::Written, 0, "", false, true},
        FileKind{"link_to_dev_null", "out.img", [](const std::string& f) { link_to(f, "/dev/null"); },
                 Outcome::Written, 0, "", false, false},
        FileKind{"link_to_a_regular_file",
                 "out.img",
                 [](const std::string& f) {
                     write_old(f + ".victim", 0644);
                     link_to(f, f + ".victim");
                 },
                 Outcome::Refused, 0, "a symbolic link to a regular file" + kOnlyThrough, false, false},
        FileKind{"link_to_another_device", "out.img", [](const std::string& f) { link_to(f, "/dev/zero"); },
                 Outcome::Refused, 0, "a symbolic link to a device" + kOnlyThrough, false, false},
        FileKind{"link_to_nothing", "out.img", [](const std::string& f) { link_to(f, f + ".nowhere"); },
                 Outcome::Refused, 0, "a symbolic link that leads nowhere", false, false},
        FileKind{"link_to_a_directory",
                 "out.img",
                 [](const std::string& f) {
                     fs::create_directory(f + ".d");
                     link_to(f, f + ".d");
                 },
                 Outcome::Refused, 0, "Is a directory", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct Channel {
    const char* name;
    const char* file;
    std::function<void(int& reader, int& writer)> make;
};

class ZarvikImageThroughDescriptor : public ::testing::TestWithParam<Channel> {};

// As `zarvik -e /dev/fd/3 -k ... 3>&1 >&2 | consumer` does: the image goes
// into the descriptor whole, and standard output keeps zarvik's own lines.
TEST_P(ZarvikImageThroughDescriptor, DeliversTheWholeImage) {
    const Channel& c = GetParam();
    Headstage h;
    int reader = -1, writer = -1;
    c.make(reader, writer);
    ASSERT_GE(reader, 0);
    ASSERT_GE(writer, 0);
    Drain drain([reader] { return reader; });
    const RunResult r = h.dir.run(ZARVIK_SIM, {"-e", c.file, "-k", kAccess}, "", "", false, writer);
    close(writer);
    EXPECT_EQ(drain.finish(), std::string(h.data.begin(), h.data.end()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kFound + extracting(c.file) + kReading);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Zarvik, ZarvikImageThroughDescriptor,
                         ::testing::Values(Channel{"pipe", "/dev/fd/3",
                                                   [](int& reader, int& writer) {
                                                       int ends[2];
                                                       if (pipe2(ends, O_CLOEXEC) != 0) return;
                                                       reader = ends[0];
                                                       writer = ends[1];
                                                   }},
                                           // A socket cannot be opened by name: zarvik's own descriptor is used.
                                           Channel{"socket", "/proc/self/fd/3",
                                                   [](int& reader, int& writer) {
                                                       int ends[2];
                                                       if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends))
                                                           return;
                                                       reader = ends[0];
                                                       writer = ends[1];
                                                   }},
                                           Channel{"terminal", "/dev/fd/3",
                                                   [](int& reader, int& writer) {
                                                       reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                                                       if (reader < 0 || grantpt(reader) || unlockpt(reader)) return;
                                                       writer = open(ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
                                                       termios raw;
                                                       if (writer < 0 || tcgetattr(writer, &raw) != 0) return;
                                                       cfmakeraw(&raw);  // the bytes as they are, no line ends added
                                                       tcsetattr(writer, TCSANOW, &raw);
                                                   }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The new file is made beside FILE, not in the working directory, from
// which a rename could not reach another filesystem.
TEST(ZarvikImageFile, FileOnAnotherFilesystemThanTheWorkingDirectory) {
    Headstage h;
    struct stat target;
    ASSERT_EQ(stat(h.target.c_str(), &target), 0);
    std::string cwd;
    for (const char* place : {"/dev/shm", "/run", "/var/tmp", "/tmp"}) {
        struct stat info;
        if (stat(place, &info) != 0 || info.st_dev == target.st_dev || access(place, W_OK) != 0) continue;
        std::string pattern = std::string(place) + "/zarvik-cwd-XXXXXX";
        if (mkdtemp(pattern.data())) {
            cwd = pattern;
            break;
        }
    }
    if (cwd.empty()) GTEST_SKIP() << "no writable directory on another filesystem than " << h.target;
    const std::string file = h.target + "/out.img";
    const RunResult r =
        h.dir.run("/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", cwd, ZARVIK_SIM, "-e", file, "-k", kAccess});
    const bool cwd_empty = fs::is_empty(cwd);
    fs::remove_all(cwd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing_support::read_file(file), std::string(h.data.begin(), h.data.end()));
    EXPECT_TRUE(cwd_empty);
}

// Under a file-size limit (zarvik ignores SIGXFSZ) the image's last bytes
// fail at its close: 136 blocks of 512 bytes hold all of the 70,000 but the
// last 368, which stay in the stream's buffer until then. FILE keeps its
// old bytes, no temporary file is left, and the run ends with the reason,
// status 1 and its closing sequence (the transcript is off: it would not
// fit under the limit).
TEST(ZarvikImageFile, FileSizeLimitLeavesTheOldFileAndNoTemporary) {
    Headstage h(70000);
    h.dir.configure("transcript off\n");
    const std::string file = h.target + "/out.img";
    write_old(file, 0644);
    const RunResult r =
        h.dir.run("/bin/sh", {"-c", "ulimit -f 136; exec \"$0\" \"$@\"", ZARVIK_SIM, "-e", file, "-k", kAccess});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, kFound + extracting(file) + "Reading  :\n..Done\n");
    EXPECT_EQ(r.err, "Cannot write file \"" + file + "\": File too large\n");
    EXPECT_EQ(testing_support::read_file(file), "old");
    EXPECT_EQ(listing(h.target).size(), 1u);
    EXPECT_NE(testing_support::read_file(h.dir.path() + "/stats.txt").find("\nreset_and_close 1\n"), std::string::npos);
}

// A pipe without a reader holds the open until Ctrl-C, which ends the run
// as any interrupt does.
TEST(ZarvikImageFile, InterruptWhileOpeningAPipeWithoutReader) {
    Headstage h;
    const std::string file = h.target + "/out.img";
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    const RunResult r = h.dir.run(ZARVIK_SIM, {"-e", file, "-k", kAccess}, "", "Extracting");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "Interrupted\n");
    EXPECT_FALSE(read_the_flash(h.dir));
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(h.dir.transcript()));
}

}  // namespace
