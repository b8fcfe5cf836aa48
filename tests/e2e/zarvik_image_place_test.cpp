// How `zarvik -e FILE` puts a new image in place, and what it never writes
// into: in a sticky directory that others may write, a name that another
// user planted is refused before the flash is read, as is a replacement the
// directory would not allow; the image is synced before it is renamed over
// FILE, a signal before the rename means no rename and one after it changes
// nothing; a directory moved meanwhile, a failed rename and the program's
// own descriptors leave everything as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "tests/support/extraction.h"

namespace fs = std::filesystem;
using testing_support::Drain;
using testing_support::Entry;
using testing_support::extracting;
using testing_support::kFound;
using testing_support::kNobody;
using testing_support::kReading;
using testing_support::listing;
using testing_support::read_the_flash;
using testing_support::RunResult;
using Headstage = testing_support::ImageHeadstage;

namespace {

const std::string kAccess = ZARVIK_ACCESS_CODE;
constexpr uid_t kThirdUser = 65533;  // owns a planted name: neither the caller nor the directory's owner

std::vector<std::string> extraction(const std::string& file) { return {"-e", file, "-k", kAccess}; }

// The sticky directory that all may write, as /tmp is, root's.
std::string shared_directory(const Headstage& h) {
    const std::string shared = h.target + "/shared";
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    return shared;
}

void plant(const std::string& path, uid_t owner) {
    if (lchown(path.c_str(), owner, owner) != 0) ADD_FAILURE() << "cannot give " << path << " away";
}

void old_file(const std::string& path, mode_t mode, uid_t owner) {
    testing_support::write_file(path, "old");
    chmod(path.c_str(), mode);
    plant(path, owner);
}

struct Planted {
    const char* name;
    std::function<void(const std::string& file)> make;
    bool as_nobody;      // run by nobody rather than root
    std::string reason;  // of the refusal; empty: FILE is replaced
};

class ZarvikSharedDirectory : public ::testing::TestWithParam<Planted> {};

// Root plants the names of other users here; run as another user, the
// test could plant none. CI runs as root.
TEST_P(ZarvikSharedDirectory, RefusesWhatAnotherUserPlantedBeforeReadingTheFlash) {
    if (geteuid() != 0) GTEST_SKIP() << "planting files of other users in a shared directory needs root";
    const Planted& c = GetParam();
    Headstage h;
    const std::string file = shared_directory(h) + "/img.bin";
    c.make(file);
    if (c.as_nobody) {
        ASSERT_TRUE(testing_support::hand_to_nobody(h));
    }
    const std::map<std::string, Entry> before = listing(fs::path(file).parent_path());
    // A pipe takes the image only once a reader holds it.
    struct stat info;
    std::unique_ptr<Drain> reader;
    if (stat(file.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
        reader = std::make_unique<Drain>([file] { return open(file.c_str(), O_RDONLY); });
    std::string program = ZARVIK_SIM;
    std::vector<std::string> args = extraction(file);
    if (c.as_nobody) testing_support::run_as_nobody(program, args);
    const RunResult r = h.dir.run(program, args);
    const std::string drained = reader ? reader->finish_pipe(file) : "";
    std::map<std::string, Entry> after = listing(fs::path(file).parent_path());
    EXPECT_FALSE(r.timed_out);
    if (c.reason.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kFound + extracting(file) + kReading);
        ASSERT_EQ(after.count("img.bin"), 1u);
        EXPECT_EQ(after["img.bin"].bytes, h.image());
        EXPECT_EQ(after["img.bin"].uid, before.at("img.bin").uid);
        EXPECT_EQ(after.size(), before.size());
        return;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kFound + extracting(file));
    EXPECT_EQ(r.err, "Cannot open file\n" + file + ": " + c.reason + "\n");
    EXPECT_FALSE(read_the_flash(h.dir));
    EXPECT_EQ(drained, "");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(h.dir.transcript()));
}

const std::string kPlantedFile =
    "a file of another user (uid 65533) in a sticky directory that others may write; only files of your own or of "
    "the directory's owner are written there";

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikSharedDirectory,
    ::testing::Values(
        Planted{"pipe_of_another_user",
                [](const std::string& f) {
                    mkfifo(f.c_str(), 0666);
                    plant(f, kThirdUser);
                },
                false, kPlantedFile},
        Planted{"link_of_another_user_to_a_pipe",
                [](const std::string& f) {
                    mkfifo((f + ".pipe").c_str(), 0666);
                    fs::create_symlink(f + ".pipe", f);
                    plant(f, kThirdUser);
                },
                false,
                "a symbolic link of another user (uid 65533) in a sticky directory that others may write; only links "
                "of your own or of the directory's owner are followed there"},
        // Root would otherwise replace it keeping its owner: the image would be theirs.
        Planted{"file_of_another_user", [](const std::string& f) { old_file(f, 0644, kThirdUser); }, false,
                kPlantedFile},
        Planted{"file_of_a_third_user_run_as_another", [](const std::string& f) { old_file(f, 0666, kThirdUser); },
                true, kPlantedFile},
        // The directory's owner's file may be written, but only its owner may rename over it.
        Planted{"file_of_the_directorys_owner_run_as_another", [](const std::string& f) { old_file(f, 0666, 0); }, true,
                "in a sticky directory only its owner (uid 0) or the directory's owner may replace it"},
        Planted{"own_file_of_the_user_running", [](const std::string& f) { old_file(f, 0644, kNobody); }, true, ""},
        Planted{"roots_own_file", [](const std::string& f) { old_file(f, 0644, 0); }, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// FILE exists as "old" and the shim acts at one call of the replacement.
struct Step {
    const char* name;
    std::string at;  // FILE_SHIM_AT; TARGET stands for FILE's directory
    int status;
    std::string err;  // TARGET, FILE as above
    bool replaced;
    std::string read = kReading;  // the lines of the read, cut short by a signal that comes before it
};

std::string with(std::string text, const std::string& word, const std::string& value) {
    for (size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, word.size(), value);
    return text;
}

class ZarvikImagePlace : public ::testing::TestWithParam<Step> {};

TEST_P(ZarvikImagePlace, EachStepOfTheReplacementEndsWithFileWholeOrAsItWas) {
    const Step& c = GetParam();
    Headstage h;
    const std::string file = h.target + "/out.img";
    testing_support::write_file(file, "old");
    const std::map<std::string, Entry> before = listing(h.target);
    for (const auto& [name, value] : testing_support::preloading(FILE_SHIM)) h.dir.set_env(name, value);
    h.dir.set_env("FILE_SHIM_AT", with(c.at, "TARGET", h.target));
    const RunResult r = h.dir.run(ZARVIK_SIM, extraction(file));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, with(with(c.err, "FILE", file), "TARGET", h.target));
    EXPECT_EQ(r.out, kFound + extracting(file) + c.read);
    EXPECT_TRUE(testing_support::ends_with_reset_and_close(h.dir.transcript()));
    std::map<std::string, Entry> after = listing(h.target);
    if (c.at.find(" move ") != std::string::npos) {
        EXPECT_TRUE(after.empty());  // the new directory
        after = listing(h.target + ".old");
    }
    ASSERT_EQ(after.size(), 1u) << "a temporary was left";
    EXPECT_EQ(after["out.img"].bytes, c.replaced ? h.image() : "old");
    if (!c.replaced) {
        EXPECT_EQ(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikImagePlace,
    ::testing::Values(
        // The new file gets the old one's mode before the flash is read.
        Step{"signal_while_the_mode_is_kept", "fchmod after signal 10", 138, "Interrupted\n", false, "Reading  :\n"},
        Step{"signal_while_synced", "fsync after signal 15", 143, "Interrupted\n", false},
        Step{"real_time_signal_while_synced", "fsync before signal 40", 168, "Interrupted\n", false},
        Step{"signal_during_the_rename", "renameat before signal 15", 0, "", true},
        Step{"signal_after_the_rename", "renameat after signal 2", 0, "", true},
        Step{"sync_fails", "fsync instead error 5", 1, "Cannot write file \"FILE\": Input/output error\n", false},
        Step{"rename_fails", "renameat instead error 5", 1, "Cannot write file \"FILE\": Input/output error\n", false},
        Step{"directory_moved_and_made_anew", "fsync after move TARGET", 1,
             "Cannot write file \"FILE\": its directory was moved or replaced while the image was read; nothing was "
             "put in place\n",
             false}),
    [](const auto& info) { return std::string(info.param.name); });

// The calls that concern the new file, in order, as the shim saw them.
std::vector<std::string> calls_on_the_new_file(const std::string& log) {
    std::vector<std::string> calls;
    std::istringstream lines(testing_support::read_file(log));
    for (std::string line; std::getline(lines, line);) {
        const size_t name = line.find(" .zarvik-");
        if (name == std::string::npos) continue;
        const size_t end = line.find(' ', name + 1);
        calls.push_back(line.substr(0, name) + (end == std::string::npos ? "" : line.substr(end)));
    }
    return calls;
}

// Synced before it is renamed: a crash after the rename leaves the image,
// not an empty file, under FILE's name.
TEST(ZarvikImagePlace, TheNewFileIsSyncedBeforeItIsRenamedOverFile) {
    Headstage h;
    const std::string file = h.target + "/out.img";
    testing_support::write_file(file, "old");
    const std::string log = h.dir.path() + "/calls.log";
    for (const auto& [name, value] : testing_support::preloading(FILE_SHIM)) h.dir.set_env(name, value);
    h.dir.set_env("FILE_SHIM_LOG", log);
    const RunResult r = h.dir.run(ZARVIK_SIM, extraction(file));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing_support::read_file(file), h.image());
    const std::vector<std::string> expected = {"fchown", "fchmod", "fsync", "renameat out.img"};
    EXPECT_EQ(calls_on_the_new_file(log), expected);
}

struct OwnDescriptor {
    const char* name;
    std::string file;   // LINK: a link in FILE's directory to /proc/self/fd/3
    std::string input;  // the program's standard input, a pipe
    std::string reason;
};

class ZarvikOwnDescriptors : public ::testing::TestWithParam<OwnDescriptor> {};

TEST_P(ZarvikOwnDescriptors, AreNoTarget) {
    const OwnDescriptor& c = GetParam();
    Headstage h;
    std::string file = c.file;
    if (file == "LINK") {
        file = h.target + "/out.img";
        fs::create_symlink("/proc/self/fd/3", file);
    }
    const std::map<std::string, Entry> before = listing(h.target);
    const RunResult r = h.dir.run(ZARVIK_SIM, extraction(file), c.input);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kFound + extracting(file));
    EXPECT_EQ(r.err, "Cannot open file\n" + file + ": " + c.reason + "\n");
    EXPECT_FALSE(read_the_flash(h.dir));
    EXPECT_EQ(listing(h.target), before);
}

INSTANTIATE_TEST_SUITE_P(
    Zarvik, ZarvikOwnDescriptors,
    ::testing::Values(
        OwnDescriptor{"standard_input", "/dev/stdin", "y\n", "the program's own standard input"},
        OwnDescriptor{"standard_input_by_number", "/proc/self/fd/0", "", "the program's own standard input"},
        // Descriptor 3 is then one that the program opened itself.
        OwnDescriptor{"descriptor_not_given", "/proc/self/fd/3", "", "no descriptor 3 was given to the program"},
        OwnDescriptor{"descriptor_not_given_through_dev_fd", "/dev/fd/3", "",
                      "no descriptor 3 was given to the program"},
        OwnDescriptor{"link_to_a_descriptor_not_given", "LINK", "", "no descriptor 3 was given to the program"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
