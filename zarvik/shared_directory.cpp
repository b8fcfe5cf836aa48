#include "zarvik/shared_directory.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool sticky(const struct stat& directory) { return directory.st_mode & S_ISVTX; }

bool others_may_write(const struct stat& directory) { return directory.st_mode & (S_IWGRP | S_IWOTH); }

// The entry is the caller's or the directory's owner's, whom the sticky bit
// leaves in charge.
bool in_charge(const struct stat& directory, const struct stat& entry) {
    return entry.st_uid == geteuid() || entry.st_uid == directory.st_uid;
}

// CAP_FOWNER in the effective set: what lets root rename over any file in a
// sticky directory (and what a root without it lacks).
bool acts_for_any_owner() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32));
}

std::string uid_of(const struct stat& entry) { return "(uid " + std::to_string(entry.st_uid) + ")"; }

}  // namespace

std::string planted_by_another(const struct stat& directory, const struct stat& entry) {
    if (!sticky(directory) || !others_may_write(directory) || in_charge(directory, entry)) return {};
    const bool link = S_ISLNK(entry.st_mode);
    return std::string(link ? "a symbolic link" : "a file") + " of another user " + uid_of(entry) +
           " in a sticky directory that others may write; only " + (link ? "links" : "files") +
           " of your own or of the directory's owner are " + (link ? "followed" : "written") + " there";
}

std::string replacement_refused(const struct stat& directory, const struct stat& file) {
    const uid_t caller = geteuid();
    if (!sticky(directory) || caller == file.st_uid || caller == directory.st_uid || acts_for_any_owner()) return {};
    return "in a sticky directory only its owner " + uid_of(file) + " or the directory's owner may replace it";
}
