#include "zarvik/image_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zarvik/file_error.h"

namespace {

// Of fixed length, so that a FILE name near the system's limit still works.
constexpr char kTemporaryName[] = ".zarvik-XXXXXX";

// The new file while it is written (removed on every way out, a signal or a
// lost device included, unless it was put in place), and whether it takes
// the place of an existing file, whose owner and mode it then gets.
std::string unfinished;
bool replacing = false;
struct stat replaced = {};

void remove_unfinished() {
    if (!unfinished.empty()) unlink(unfinished.c_str());
    unfinished.clear();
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
        if (info.st_dev == target.st_dev && info.st_ino == target.st_ino) {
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
    int fd = open(path, kFlags | O_NOFOLLOW);
    through_link = fd < 0 && errno == ELOOP;
    if (through_link) fd = open(path, kFlags);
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
    remove_unfinished();
    return refused(path, std::strerror(error));
}

// A new file of the owner alone in FILE's directory.
FILE* new_file_beside(const char* path) {
    static const bool registered = std::atexit(remove_unfinished) == 0;
    (void)registered;
    const char* slash = std::strrchr(path, '/');
    std::string temporary = std::string(path, slash ? size_t(slash - path + 1) : 0) + kTemporaryName;
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);  // created exclusively, mode 0600
    if (fd < 0) return refused(path, std::string("cannot create a file in its directory: ") + std::strerror(errno));
    unfinished = temporary;
    return stream_on(fd, path);
}

// A replaced file's owner, group and permission bits, as far as the process
// may give them (a user may give a file only a group of their own); set-id
// and sticky bits are not carried onto an image. What it may not set stays
// as the new file has it, and the user is told.
void keep_owner_and_mode(int fd, const char* path) {
    if (!replacing) return;
    const bool owner = fchown(fd, replaced.st_uid, replaced.st_gid) == 0;
    const bool group = owner || fchown(fd, uid_t(-1), replaced.st_gid) == 0;
    const bool mode = fchmod(fd, replaced.st_mode & 0777) == 0;
    if (!owner || !group || !mode)
        report_file_problem(path, group && mode ? "the new file could not keep the old one's owner"
                                                : "the new file could not keep the old one's group or mode");
}

}  // namespace

FILE* open_image(const char* path) {
    replacing = false;
    bool through_link = false;
    const int fd = open_existing(path, through_link);
    if (fd < 0) {
        const int error = errno;
        const bool named = *path != '\0' && path[std::strlen(path) - 1] != '/';
        if (error == EINTR) return nullptr;  // a signal ended the open of a pipe without reader: the run's to tell
        if (error == ENOENT && through_link) return refused(path, "a symbolic link that leads nowhere");
        if (error == ENOENT && named) return new_file_beside(path);
        return refused(path, std::strerror(error));
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return refused(path, std::strerror(error));
    }
    if (through_link && !writable_through_link(fd, info)) {
        close(fd);
        return refused(path, std::string("a symbolic link to ") + kind_name(info.st_mode) +
                                 "; only a link to a pipe, socket, terminal or /dev/null is written through");
    }
    if (!S_ISREG(info.st_mode)) return stream_on(fd, path);
    close(fd);
    replacing = true;
    replaced = info;
    return new_file_beside(path);
}

bool finish_image(FILE* image, const char* path, int write_error) {
    int error = write_error;
    if (!error && std::fflush(image) != 0) error = errno;
    if (!error && !unfinished.empty()) {
        keep_owner_and_mode(fileno(image), path);
        if (fsync(fileno(image)) != 0) error = errno;
    }
    // Only a file closed without error is whole: a write can fail as late as that.
    if (std::fclose(image) != 0 && !error) error = errno;
    if (!error && !unfinished.empty() && std::rename(unfinished.c_str(), path) != 0) error = errno;
    if (!error) unfinished.clear();
    remove_unfinished();
    if (error) std::fprintf(stderr, "Cannot write file \"%s\": %s\n", path, std::strerror(error));
    return !error;
}

void discard_image(FILE* image) {
    std::fclose(image);
    remove_unfinished();
}
