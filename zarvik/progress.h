// What the flash operations print in verbose mode besides their closing
// line: the heading and the progress dots on standard output, and, when the
// operator asked for it, the progress line on standard error.
#pragma once

#include <cstdint>
#include <string>

// The phases that show a progress line, each with its heading.
enum class Phase { Erase, Program, Verify, Read };

// Sets from QUENDROLVAST_PROGRESS and the terminals whether the phases draw
// a progress line and how (see progress.cpp). An unknown value gets a line
// on standard error and the automatic choice.
void choose_progress();

// The heading line of an erase or program run, in verbose mode, flushed.
void heading(const char* text, uint8_t verbose);
// In verbose mode: the phase's heading on standard output, and its progress
// line begins, for bytes counted from first_page on.
void phase_begin(Phase phase, uint64_t first_page, uint64_t bytes, uint8_t verbose);
// Whether the progress line is drawn in this run (the phases' end lines are
// printed then too).
bool progress_drawn();
// In verbose mode: the progress line is taken off the screen and the
// phase's closing line goes to standard output.
void phase_end(const char* closing, uint8_t verbose);
// The closing line of a program or verify that failed at this page.
std::string failed_at(uint64_t page);
// Before a whole line that breaks into the dots (a mismatch, a retry, an
// interrupt): the progress line is taken off the screen, and the dots after
// it begin a line; it comes back with the next update.
void progress_before_line();
// A '.' on standard output, at once.
void progress_dot();
// The dot that marks every 256th page, in verbose mode; the progress line
// counts the page as done.
void page_dot(uint64_t page, uint8_t verbose);
// The same spacing counted in data bytes, as SST programming counts them:
// a dot at every offset that is a multiple of 256 pages.
void data_dot(uint64_t offset, uint8_t verbose);
