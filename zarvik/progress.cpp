/*
 * Prints headings and dots, flushing stdout each time so they appear while the operation is still
 * running.
 */
#include "zarvik/progress.h"

#include <cstdio>

#include "zarvik/state.h"

namespace {
constexpr uint64_t kPagesPerDot = 256;
}  // namespace

void heading(const char* text, uint8_t verbose) {
    if (!verbose) return;
    std::puts(text);
    std::fflush(stdout);
}

void progress_dot() {
    std::putchar('.');
    std::fflush(stdout);
}

void page_dot(uint64_t page, uint8_t verbose) {
    if (verbose && page % kPagesPerDot == 0) progress_dot();
}

void data_dot(uint64_t offset, uint8_t verbose) {
    // PageSize must be nonzero here; at 256, dots fall every 65536 bytes.
    if (verbose && offset % (kPagesPerDot * PageSize) == 0) progress_dot();
}
