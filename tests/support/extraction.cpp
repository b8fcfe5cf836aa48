/*
 * Prepares a simulated flash with a known image and gathers the evidence a test compares after a
 * run: directory listings, read commands in the transcript and the bytes drained from a pipe. A
 * run as another user takes two steps, giving that user the simulator's files and wrapping the
 * command line in setpriv. Drain reads on its own thread, so its bytes may only be looked at after
 * one of the finish calls has joined it.
 */
#include "tests/support/extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/spi_frames.h"
#include "tools/bitgen.h"

namespace fs = std::filesystem;

namespace testing_support {

const std::string kFound =
    "zarvik v2.9\n"
    "Sending headstage programming command... \n\n"
    "Waiting for headstage...\n"
    "Headstage detected\n"
    "Found Winbond Flash (Pages=65536, Page Size=256 bytes, 134217728 bits).\n";
const std::string kReading = "Reading  :\n.Done\n";  // pages 16384 to 16387, one dot

std::string extracting(const std::string& file) {
    return "\nExtracting External Flash Memory to \"" + file + "\" from flash address 0x400000.\n";
}

ImageHeadstage::ImageHeadstage(uint32_t size) {
    const std::string d = bitgen::config_data(size, 3);
    data.assign(d.begin(), d.end());
    data.back() = 0x12;
    // 16 MiB are the 65536 pages of 256 bytes in kFound, filled with 0xFF as erased flash is. The
    // data begins at page 16384 (16384 * 256 = 0x400000), which leaves room for at most 12 MiB.
    std::vector<uint8_t> flash(16 << 20, 0xFF);
    std::copy(data.begin(), data.end(), flash.begin() + 0x400000);
    dir.write_image(flash);
    fs::create_directory(target);
}

std::map<std::string, Entry> listing(const std::string& directory) {
    std::map<std::string, Entry> out;
    for (const auto& e : fs::directory_iterator(directory)) {
        struct stat info;
        // lstat does not follow links, so a link is listed as itself, even when its target is
        // missing.
        if (lstat(e.path().c_str(), &info) != 0) continue;
        Entry entry{info.st_mode, info.st_uid, info.st_gid, {}};
        if (S_ISREG(info.st_mode)) entry.bytes = read_file(e.path());
        if (S_ISLNK(info.st_mode)) entry.bytes = fs::read_symlink(e.path()).string();
        out[e.path().filename().string()] = entry;
    }
    return out;
}

namespace {
const char* const kSetpriv = "/usr/bin/setpriv";
}

bool hand_to_nobody(const ImageHeadstage& h) {
    if (access(kSetpriv, X_OK) != 0) {
        ADD_FAILURE() << "setpriv (util-linux) is needed to run as another user";
        return false;
    }
    bool done = chown(h.dir.path().c_str(), kNobody, kNobody) == 0;
    for (const auto& e : fs::directory_iterator(h.dir.path()))
        if (e.path() != h.target) done &= chown(e.path().c_str(), kNobody, kNobody) == 0;
    if (!done) ADD_FAILURE() << "cannot give " << h.dir.path() << " to uid " << kNobody;
    return done;
}

void run_as_nobody(std::string& program, std::vector<std::string>& args) {
    const std::string user = std::to_string(kNobody);
    // The old program must become an argument before its name is overwritten: P with "-e F" turns
    // into setpriv with "--reuid=65534 --regid=65534 --clear-groups P -e F".
    args.insert(args.begin(), {"--reuid=" + user, "--regid=" + user, "--clear-groups", program});
    program = kSetpriv;
}

bool read_the_flash(const SimDir& dir) {
    constexpr uint8_t kRead = 0x03;
    for (const std::vector<uint8_t>& p : spi_payloads(dir.transcript().calls()))
        if (!p.empty() && p[0] == kRead) return true;
    return false;
}

Drain::Drain(std::function<int()> open_reader)
    : thread_([this, open_reader] {
          // Opening a named pipe blocks until a writer comes, so it happens on this thread and not
          // in the test's.
          const int fd = open_reader();
          // Set even when the open failed, or finish_pipe would loop forever.
          opened_ = true;
          char chunk[4096];
          for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;) bytes_.append(chunk, size_t(n));
          if (fd >= 0) close(fd);
      }) {}

std::string Drain::finish() {
    thread_.join();
    return bytes_;
}

std::string Drain::finish_pipe(const std::string& path) {
    while (!opened_) {
        // Once the reader waits in its open, this one succeeds and releases it; the close then
        // gives it end of file.
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // fails while no reader waits
        if (writer >= 0) close(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return finish();
}

}  // namespace testing_support
