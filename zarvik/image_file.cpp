#include "zarvik/image_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/interrupt.h"
#include "zarvik/descriptors.h"
#include "zarvik/file_error.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/shared_directory.h"

namespace {

// FILE's directory, opened once: the new file is made, renamed and removed
// relative to it, so that a directory renamed or swapped meanwhile gets
// nothing of it. The new file's name while it is written (removed on every
// way out, a signal or a lost device included, unless it was put in
// place), and whether it takes the place of an existing file.
int directory = -1;
std::string directory_path;
struct stat directory_info = {};
std::string name;
std::string unfinished;

void remove_unfinished() {
    if (!unfinished.empty()) unlinkat(directory, unfinished.c_str(), 0);
    unfinished.clear();
}

void close_directory() {
    remove_unfinished();
    if (directory >= 0) close(directory);
    directory = -1;
}

// clang-format off
struct Kind {
    mode_t type;
    const char* name;
};
constexpr Kind kKinds[] = {
    {S_IFREG,  "a regular file"},
    {S_IFBLK,  "a block device"},
    {S_IFCHR,  "a device"},
    {S_IFDIR,  "a directory"},
    {S_IFIFO,  "a pipe"},
    {S_IFSOCK, "a socket"},
};
// clang-format on

const char* kind_name(mode_t mode) {
    for (const Kind& k : kKinds)
        if ((mode & S_IFMT) == k.type) return k.name;
    return "a file of unknown kind";
}

FILE* refused(const char* path, const std::string& why) {
    std::fputs("Cannot open file\n", stderr);
    report_file_problem(path, why.c_str());
    close_directory();
    return nullptr;
}

bool is_null_device(const struct stat& info) {
    struct stat null;
    return S_ISCHR(info.st_mode) && stat("/dev/null", &null) == 0 && info.st_rdev == null.st_rdev;
}

// Where a symbolic link may lead for the image to be written through it:
// nowhere that the image could overwrite something kept.
bool writable_through_link(int fd, const struct stat& info) {
    return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || isatty(fd) || is_null_device(info);
}

// A descriptor of the program's own is a target only when the caller gave
// it for one: never its standard input, never one the program opened.
std::string own_descriptor_refused(const char* path) {
    const int fd = descriptor_named(path);
    if (fd == STDIN_FILENO) return "the program's own standard input";
    if (fd >= 0 && !descriptor_given(fd)) return "no descriptor " + std::to_string(fd) + " was given to the program";
    return {};
}

// A socket cannot be opened by name, /proc/self/fd/N included: the
// process's own descriptor for it stands in. -1 when it has none.
int own_descriptor_for(const char* path) {
    struct stat target;
    if (stat(path, &target) != 0 || !S_ISSOCK(target.st_mode)) return -1;
    DIR* descriptors = opendir("/proc/self/fd");
    if (!descriptors) return -1;
    int found = -1;
    while (const dirent* entry = readdir(descriptors)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        struct stat info;
        if (*end != '\0' || end == entry->d_name || fstat(int(fd), &info) != 0) continue;
        if (same_file(info, target)) {
            found = fcntl(int(fd), F_DUPFD_CLOEXEC, 0);
            break;
        }
    }
    closedir(descriptors);
    return found;
}

// FILE opened for writing as it is, without creating or emptying it.
// through_link tells that its name is a symbolic link. -1 with errno.
int open_existing(const char* path, bool& through_link) {
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    int fd = openat(directory, name.c_str(), kFlags | O_NOFOLLOW);
    through_link = fd < 0 && errno == ELOOP;
    if (through_link) fd = openat(directory, name.c_str(), kFlags);
    if (fd < 0 && errno == ENXIO) {
        fd = own_descriptor_for(path);
        if (fd < 0) errno = ENXIO;
    }
    return fd;
}

FILE* stream_on(int fd, const char* path) {
    FILE* stream = fdopen(fd, "wb");
    if (stream) return stream;
    const int error = errno;
    close(fd);
    return refused(path, std::strerror(error));
}

// A new name of fixed length, so that a FILE name near the system's limit
// still works.
std::string temporary_name() {
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return {};
    std::string made = ".zarvik-";
    for (unsigned char r : random) made += kLetters[r % (sizeof kLetters - 1)];
    return made;
}

// A new file of the owner alone in FILE's directory.
int create_beside() {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string made = temporary_name();
        if (made.empty()) return -1;
        const int fd =
            openat(directory, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0) unfinished = made;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// "owner", "owner and group", "owner, group and mode".
std::string listed(const std::string (&words)[3], const bool (&lost)[3]) {
    std::string list;
    int count = 0, left = lost[0] + lost[1] + lost[2];
    for (int i = 0; i < 3; ++i) {
        if (!lost[i]) continue;
        ++count;
        list += (count == 1 ? "" : count == left ? " and " : ", ") + words[i];
    }
    return list;
}

// A replaced file's owner, group and permission bits, as far as the process
// may give them (a user may give a file only a group of their own); set-id
// and sticky bits are not carried onto an image. What it may not set stays
// as the new file has it, and the user is told before the flash is read.
void keep_owner_and_mode(int fd, const char* path, const struct stat& replaced) {
    const bool owner = fchown(fd, replaced.st_uid, replaced.st_gid) == 0;
    const bool group = owner || fchown(fd, uid_t(-1), replaced.st_gid) == 0;
    const bool mode = fchmod(fd, replaced.st_mode & 0777) == 0;
    static const std::string kParts[3] = {"owner", "group", "mode"};
    const bool lost[3] = {!owner, !group, !mode};
    if (!owner || !group || !mode)
        report_file_problem(path, ("the new file could not keep the old one's " + listed(kParts, lost)).c_str());
}

FILE* new_file_beside(const char* path, const struct stat* replaced) {
    static const bool registered = std::atexit(remove_unfinished) == 0;
    (void)registered;
    const int fd = create_beside();
    if (fd < 0) return refused(path, std::string("cannot create a file in its directory: ") + std::strerror(errno));
    if (replaced) keep_owner_and_mode(fd, path, *replaced);
    return stream_on(fd, path);
}

// FILE's directory and last name; false when FILE names no entry in one.
bool open_directory(const char* path) {
    const char* slash = std::strrchr(path, '/');
    directory_path = slash ? std::string(path, size_t(slash - path + 1)) : "./";
    name = slash ? slash + 1 : path;
    directory = open(directory_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return directory >= 0 && fstat(directory, &directory_info) == 0;
}

// True while the name FILE's directory was opened by still leads to it.
bool directory_in_place() {
    struct stat now;
    return stat(directory_path.c_str(), &now) == 0 && same_file(now, directory_info);
}

}  // namespace

FILE* open_image(const char* path) {
    close_directory();
    if (*path == '\0') return refused(path, std::strerror(ENOENT));
    if (const std::string why = own_descriptor_refused(path); !why.empty()) return refused(path, why);
    if (!open_directory(path))
        return refused(path, std::string("cannot create a file in its directory: ") + std::strerror(errno));
    if (name.empty()) return refused(path, std::strerror(EISDIR));

    struct stat entry;
    if (fstatat(directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return new_file_beside(path, nullptr);
        return refused(path, std::strerror(errno));
    }
    if (const std::string why = planted_by_another(directory_info, entry); !why.empty()) return refused(path, why);

    bool through_link = false;
    const int fd = open_existing(path, through_link);
    if (fd < 0) {
        const int error = errno;
        if (error == EINTR) {  // a signal ended the open of a pipe without reader: the run's to tell
            close_directory();
            return nullptr;
        }
        if (error == ENOENT && through_link) return refused(path, "a symbolic link that leads nowhere");
        return refused(path, std::strerror(error));
    }
    struct stat info;
    const bool known = fstat(fd, &info) == 0;
    const int error = errno;
    if (!known || (!through_link && !same_file(info, entry))) {
        close(fd);
        return refused(path, known ? "replaced by another file while it was opened" : std::strerror(error));
    }
    if (through_link && !writable_through_link(fd, info)) {
        close(fd);
        return refused(path, std::string("a symbolic link to ") + kind_name(info.st_mode) +
                                 "; only a link to a pipe, socket, terminal or /dev/null is written through");
    }
    if (!S_ISREG(info.st_mode)) return stream_on(fd, path);
    close(fd);
    if (const std::string why = replacement_refused(directory_info, info); !why.empty()) return refused(path, why);
    return new_file_beside(path, &info);
}

bool finish_image(FILE* image, const char* path, int write_error) {
    int error = write_error;
    const bool replacing = !unfinished.empty();
    if (!error && std::fflush(image) != 0) error = errno;
    if (!error && replacing && fsync(fileno(image)) != 0) error = errno;
    // Only a file closed without error is whole: a write can fail as late as that.
    if (std::fclose(image) != 0 && !error) error = errno;
    // The last check: a signal seen before it means no rename, one after it
    // changes nothing, the image being in place.
    hold_interrupts();
    stop_if_interrupted();
    std::string reason = error ? std::strerror(error) : "";
    if (!error && replacing && !directory_in_place())
        reason = "its directory was moved or replaced while the image was read; nothing was put in place";
    else if (!error && replacing && renameat(directory, unfinished.c_str(), directory, name.c_str()) != 0)
        reason = std::strerror(errno);
    if (reason.empty()) unfinished.clear();
    close_directory();
    if (!reason.empty()) std::fprintf(stderr, "Cannot write file \"%s\": %s\n", path, reason.c_str());
    return reason.empty();
}

void discard_image(FILE* image) {
    std::fclose(image);
    close_directory();
}
