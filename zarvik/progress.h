// What the flash operations print in verbose mode besides their closing
// line: the heading and the progress dots.
#pragma once

#include <cstdint>

// The heading line of an erase or program run, in verbose mode, flushed.
void heading(const char* text, uint8_t verbose);
// A '.' on standard output, at once.
void progress_dot();
// The dot that marks every 256th page, in verbose mode.
void page_dot(uint64_t page, uint8_t verbose);
// The same spacing counted in data bytes, as SST programming counts them:
// a dot at every offset that is a multiple of 256 pages.
void data_dot(uint64_t offset, uint8_t verbose);
