// Where an extracted flash image goes. What FILE is decides, as found on the
// descriptor that opening it gives:
//   absent, or a regular file the process may write: a new file beside it,
//     renamed over it once complete (a replaced file keeps its owner, group
//     and permission bits where the process may set them; hard links to it
//     keep the old contents);
//   a pipe, terminal, /dev/null or other device, not through a link: written
//     directly;
//   a symbolic link: written directly when it leads to a pipe, socket,
//     terminal or /dev/null (/dev/stdout, /dev/fd/N), refused otherwise, so
//     that no link is replaced and nothing is written through one into a file.
#pragma once

#include <cstdio>

// The stream the image is written to, or nullptr after "Cannot open file"
// and the reason on standard error (nothing when a signal cut the open short).
FILE* open_image(const char* path);

// Completes the image: flushed, synced and put in place, unless write_error
// (the errno of a failed write, or 0) says it is not whole. false after the
// line that says why on standard error; FILE is then as it was.
bool finish_image(FILE* image, const char* path, int write_error);

// Closes an image that must not replace FILE and removes what was written.
void discard_image(FILE* image);
