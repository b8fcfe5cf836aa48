// The descriptors that the caller gave the program, and the ones that a
// file name reaches: /proc/self/fd/N, /dev/fd/N, /dev/stdin and links to
// them name a descriptor of the process itself, which may be one that the
// program opened (a /dev/null standing in for a closed standard
// descriptor, its lock or trace file, the USB device).
#pragma once

#include <sys/stat.h>

// Whether two stat results are of one file.
bool same_file(const struct stat& a, const struct stat& b);

// Notes which descriptors are open; call it first thing in main, before
// anything opens one.
void note_given_descriptors();

// True when fd was open as the program started.
bool descriptor_given(int fd);

// The number of the process's own descriptor that path leads to, through
// symbolic links as an open would follow them; -1 for any other file.
int descriptor_named(const char* path);
