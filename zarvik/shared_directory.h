// What a directory that others may write allows an extraction to touch. In
// a sticky directory where others may create names (a /tmp), anyone may
// plant a name before a run: a pipe that takes the image, a file whose
// owner the image would get, a link to either. The kernel's
// protected_fifos, protected_regular and protected_symlinks rules refuse
// such a name when it is opened to be created or followed; these do the
// same for the opens of an extraction, root included.
#pragma once

#include <sys/stat.h>

#include <string>

// Why the entry may not be opened, or followed when it is a symbolic link,
// in its directory; empty when it may.
std::string planted_by_another(const struct stat& directory, const struct stat& entry);

// Why the file may not be replaced by renaming a new one over it (in a
// sticky directory only its owner, the directory's owner or a process
// allowed to act for any owner may); empty when it may.
std::string replacement_refused(const struct stat& directory, const struct stat& file);
