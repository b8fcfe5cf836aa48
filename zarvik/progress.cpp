#include "zarvik/progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "zarvik/progress_text.h"
#include "zarvik/state.h"

// The progress line goes to standard error, so standard output keeps every
// byte it has without it. Alone on a terminal (standard output piped or
// logged), it is one line redrawn from its start: "\r", the text, erase to
// the end of the line, "\r" again, so that any other line on standard error
// begins at its left edge. On the terminal that also shows standard output,
// it is drawn behind the dots of the phase on the dots' own line and the
// cursor is moved back to the last dot: the next dot, or the phase's
// closing word, lands where it would have without it. The text is cut to
// the room left on that line, so it never wraps, and taken off (erase to
// the end of the line) before the closing word or a line that breaks into
// the dots. Each phase's end line, its time and rate, is the one that
// QUENDROLVAST_VERBOSE prints (zarvik/run_notes.h), printed too where the
// progress line is drawn.

namespace {
constexpr uint64_t kPagesPerDot = 256;
constexpr uint64_t kRedrawUs = 100000;  // one update per 100 ms at most
constexpr unsigned kDefaultWidth = 80;
constexpr const char* kVariable = "QUENDROLVAST_PROGRESS";

enum class Mode { Off, Line, BehindDots };

// clang-format off
struct PhaseText {
    const char* heading;  // on standard output, as the device's tools print it
    const char* name;     // on the progress line and the end line
};
constexpr PhaseText kPhases[] = {
    {"Erasing    :", "Erasing"},
    {"Programming :", "Programming"},
    {"Verifying  :", "Verifying"},
    {"Reading  :", "Reading"},
};
// clang-format on

struct ProgressLine {
    Mode mode = Mode::Off;
    unsigned width = 0;                // of the terminal; 0 when standard error is none
    const PhaseText* phase = nullptr;  // while a phase runs
    Phase kind = Phase::Erase;
    uint64_t first_page = 0, total = 0, done = 0;
    uint64_t start_us = 0, drawn_us = 0;
    uint64_t dots = 0;   // since the heading, on the line behind which the text is drawn
    bool shown = false;  // text is on the screen
};
ProgressLine line;

bool same_terminal(int a, int b) {
    struct stat sa {
    }, sb{};
    return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

unsigned terminal_width() {
    winsize size{};
    if (!isatty(2)) return 0;
    if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultWidth;
}

void put(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

// The parts of the line, the most wanted first; the phase's name only where
// its heading is not just above.
std::vector<std::string> parts(uint64_t now_us) {
    const uint64_t elapsed = now_us - line.start_us;
    std::vector<std::string> p;
    if (line.mode == Mode::Line) p.push_back(line.phase->name);
    // A read ends at the first blank page, which no one knows before: what
    // it has read and how fast, no share of a whole.
    if (line.kind == Phase::Read) {
        p.push_back(amount_text(line.done) + " read");
        p.push_back(rate_text(line.done, elapsed));
        return p;
    }
    p.push_back(std::to_string(line.total ? line.done * 100 / line.total : 100) + "%");
    p.push_back(amount_text(line.done) + " of " + amount_text(line.total));
    p.push_back(rate_text(line.done, elapsed));
    if (line.done > 0 && line.done < line.total)
        p.push_back(duration_text(elapsed * (line.total - line.done) / line.done) + " left");
    return p;
}

// As many parts as fit in room columns, two blanks apart.
std::string fitted(const std::vector<std::string>& p, uint64_t room) {
    std::string text;
    for (const std::string& part : p) {
        const std::string more = (text.empty() ? "" : "  ") + part;
        if (text.size() + more.size() > room) break;
        text += more;
    }
    return text;
}

// Behind the dots: the column of the cursor, and whether it waits at the
// right edge for the next character to wrap (where erasing would take the
// last dot).
uint64_t dot_column() { return line.width ? line.dots % line.width : line.dots; }
bool at_edge() { return line.width && line.dots > 0 && dot_column() == 0; }

// Erases the text from the screen, leaving the dots.
void take_off() {
    if (line.mode == Mode::Line) {
        put("\r\x1b[K\r");
    } else if (line.shown && !at_edge()) {
        std::fflush(stdout);
        put("\x1b[K");
    }
    line.shown = false;
}

void draw(uint64_t now_us) {
    line.drawn_us = now_us;
    if (line.mode == Mode::Line) {
        put("\r" + fitted(parts(now_us), line.width ? line.width - 1 : UINT64_MAX) + "\x1b[K\r");
        return;
    }
    if (at_edge()) return;
    // A blank between the last dot and the text, and the last column left free.
    const uint64_t used = dot_column() + 2;
    const std::string text = fitted(parts(now_us), used < line.width ? line.width - used : 0);
    std::fflush(stdout);
    if (text.empty()) {
        take_off();
        return;
    }
    put("\x1b[K " + text + "\x1b[" + std::to_string(text.size() + 1) + "D");
    line.shown = true;
}

void count_done(uint64_t bytes) {
    if (!line.phase) return;
    line.done = bytes;
    const uint64_t now = report_us();
    if (now - line.drawn_us >= kRedrawUs) draw(now);
}
}  // namespace

void choose_progress() {
    const char* value = std::getenv(kVariable);
    bool on = isatty(2);
    if (value && *value) {
        if (std::strcmp(value, "1") == 0)
            on = true;
        else if (std::strcmp(value, "0") == 0)
            on = false;
        else
            std::fprintf(stderr,
                         "zarvik: %s=%s is not 0 or 1; the progress line shows when standard error is a terminal\n",
                         kVariable, value);
    }
    line = ProgressLine{};
    if (on) line.mode = same_terminal(1, 2) ? Mode::BehindDots : Mode::Line;
}

void heading(const char* text, uint8_t verbose) {
    if (!verbose) return;
    std::puts(text);
    std::fflush(stdout);
}

void phase_begin(Phase phase, uint64_t first_page, uint64_t bytes, uint8_t verbose) {
    const PhaseText& text = kPhases[static_cast<int>(phase)];
    heading(text.heading, verbose);
    if (!verbose || line.mode == Mode::Off) return;
    line.phase = &text;
    line.kind = phase;
    // Read again for each phase: the window may have been resized.
    line.width = terminal_width();
    if (line.mode == Mode::BehindDots && line.width == 0) line.width = kDefaultWidth;
    line.first_page = first_page;
    line.total = bytes;
    line.done = 0;
    line.dots = 0;
    line.shown = false;
    line.start_us = line.drawn_us = report_us();
}

bool progress_drawn() { return line.mode != Mode::Off; }

void phase_end(const char* closing, uint8_t verbose) {
    if (!verbose) return;
    if (line.phase) take_off();
    std::puts(closing);
    std::fflush(stdout);
    line.phase = nullptr;
}

std::string failed_at(uint64_t page) { return "Failed (@ Page: " + std::to_string(static_cast<int>(page)) + ")"; }

void progress_before_line() {
    if (!line.phase) return;
    take_off();
    line.dots = 0;  // the dots that follow begin a line
}

void progress_dot() {
    std::putchar('.');
    std::fflush(stdout);
    if (line.phase) ++line.dots;
}

void page_dot(uint64_t page, uint8_t verbose) {
    if (!verbose) return;
    if (page % kPagesPerDot == 0) progress_dot();
    // An erase is done a sector at a time: the sector at page is.
    const uint64_t sector_pages = SectorSize / PageSize;
    const uint64_t last =
        line.kind == Phase::Erase && sector_pages ? (page / sector_pages + 1) * sector_pages : page + 1;
    count_done(std::min(line.total, (last - line.first_page) * PageSize));
}

void data_dot(uint64_t offset, uint8_t verbose) {
    if (!verbose) return;
    if (offset % (kPagesPerDot * PageSize) == 0) progress_dot();
    count_done(offset);
}
