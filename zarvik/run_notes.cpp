#include "zarvik/run_notes.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/verbose.h"

void note_flash(const char* part, const uint8_t jedec_id[3], uint32_t pages, uint32_t page_size) {
    if (!verbose_notes()) return;
    std::fprintf(stderr, "zarvik: flash: %s (JEDEC ID %02X %02X %02X), %llu bytes in %u pages of %u bytes\n", part,
                 jedec_id[0], jedec_id[1], jedec_id[2], static_cast<unsigned long long>(uint64_t{pages} * page_size),
                 pages, page_size);
}

uint64_t phase_start() { return verbose_notes() ? report_us() : 0; }

void note_phase(const char* name, uint64_t bytes, uint64_t started_us, bool ok) {
    if (!verbose_notes()) return;
    const uint64_t us = report_us() - started_us;
    const double seconds = static_cast<double>(us) / 1e6;
    if (!ok) {
        std::fprintf(stderr, "zarvik: %s: failed after %.3f s\n", name, seconds);
    } else if (us == 0) {
        std::fprintf(stderr, "zarvik: %s: %llu bytes in 0.000 s\n", name, static_cast<unsigned long long>(bytes));
    } else {
        std::fprintf(stderr, "zarvik: %s: %llu bytes in %.3f s, %.1f KiB/s\n", name,
                     static_cast<unsigned long long>(bytes), seconds, static_cast<double>(bytes) / 1024 / seconds);
    }
}
