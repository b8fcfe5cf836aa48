// What zarvik tells on standard error with QUENDROLVAST_VERBOSE=1: the
// flash it found, and for each part of the run over the image (erase,
// program, verify, extract) how long it took on the program's clock and
// at what rate. Nothing on standard output, nothing on the wire.
#pragma once

#include <cstdint>

// The identified part and its JEDEC ID.
void note_flash(const char* part, const uint8_t jedec_id[3], uint32_t pages, uint32_t page_size);

// The start of a part of the run: the program's clock, or 0 when nothing is noted.
uint64_t phase_start();
// Its end: "zarvik: program: 1048576 bytes in 57.123 s, 17.9 KiB/s", or
// "zarvik: verify: failed after 1.234 s".
void note_phase(const char* name, uint64_t bytes, uint64_t started_us, bool ok);

// Runs `operation`, which returns 1 on success, as one part of the run over `bytes` bytes.
template <class Operation>
uint8_t timed_phase(const char* name, uint64_t bytes, Operation operation) {
    const uint64_t started_us = phase_start();
    const uint8_t ok = operation();
    note_phase(name, bytes, started_us, ok);
    return ok;
}
