/*
 * Records the descriptors open at the start in one list, which descriptor_given searches, and
 * resolves file names to descriptor numbers. descriptor_named follows links one by one and stops
 * at a descriptor directory, because following the entry there would lead on to the opened file
 * and lose the number.
 */
#include "zarvik/descriptors.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

namespace {

std::vector<int> given;

// A descriptor's number as /proc/self/fd lists it; -1 for anything else.
int number(const std::string& name) {
    // Nine digits at most always fit an int, so stoi cannot throw; "." and ".." are turned away
    // here too.
    if (name.empty() || name.size() > 9 ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    return std::stoi(name);
}

// The process's descriptor directories: /proc/self/fd, and the calling
// thread's own view of the same descriptors.
bool descriptor_directory(const struct stat& directory) {
    struct stat own;
    for (const char* place : {"/proc/self/fd", "/proc/thread-self/fd"})
        if (stat(place, &own) == 0 && same_file(own, directory)) return true;
    return false;
}

}  // namespace

void note_given_descriptors() {
    DIR* descriptors = opendir("/proc/self/fd");
    if (!descriptors) return;
    while (const dirent* entry = readdir(descriptors)) {
        const int fd = number(entry->d_name);
        // The listing includes the descriptor that opendir itself holds, which the caller did not
        // give.
        if (fd >= 0 && fd != dirfd(descriptors)) given.push_back(fd);
    }
    closedir(descriptors);
}

bool descriptor_given(int fd) { return std::find(given.begin(), given.end(), fd) != given.end(); }

int descriptor_named(const char* path) {
    std::string name = path;
    constexpr int kMostLinks = 40;  // as the kernel follows at most
    for (int link = 0; link <= kMostLinks; ++link) {
        const size_t slash = name.rfind('/');
        const bool bare = slash == std::string::npos;
        const std::string directory = bare ? "./" : name.substr(0, slash + 1);
        struct stat info;
        if (stat(directory.c_str(), &info) != 0) return -1;
        if (descriptor_directory(info)) return number(bare ? name : name.substr(slash + 1));
        char target[PATH_MAX];
        const ssize_t size = readlink(name.c_str(), target, sizeof target);
        // readlink fails on a name that is no link, which ends the walk for ordinary files; a
        // filled buffer may hold a truncated target.
        if (size <= 0 || size_t(size) == sizeof target) return -1;
        const std::string next(target, size_t(size));
        // A relative target counts from the link's own directory: /tmp/a linking to b becomes
        // /tmp/b.
        name = next[0] == '/' ? next : directory + next;
    }
    return -1;
}
