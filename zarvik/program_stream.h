// Page programming on the fast schedule. Each page travels as one write:
// status reads that fill the time the previous page keeps the flash busy,
// the write enable, a status read, and the page program. The answers of the
// previous program, the status reads, the write enable and the check make
// exactly one 510-byte USB packet, so the check reaches the host while the
// MCU still clocks the page out, and the next write is on its way before
// the MCU runs dry: no decision waits for the FT2232H's latency timer.
//
// A page program is taken exactly when the check between its write enable
// and itself shows the flash ready with the write-enable latch set. A flash
// still busy ignores the write enable, so the program finds the latch clear
// and is provably ignored: the page is sent again, and no later page is
// sent before it is taken. So pages are taken in order, each once, while
// the answers come whole. Every collect checks the answers' shapes, so that
// one lost or answered in part, which shifts those after it, is seen at the
// write it hit: a late answer is waited for, a lost one asked for again and
// a short one told, as the default schedule's exchanges do, which then take
// over.
//
// In flight at any time: one write (at most 1,266 bytes of frames) behind
// the previous page program (264 bytes) in the FT2232H's 4 KiB transmit
// FIFO, and at most 770 answer bytes owed; a write goes out only when no
// more than that program's 260 are owed, so the receive side never fills.
#pragma once

#include <cstdint>

#include "zarvik/write_outcome.h"

struct StreamOutcome {
    WriteOutcome outcome;
    // Answers did not come whole: the pages from next on are left to the
    // default schedule's exchanges, which ask again until the MCU answers.
    bool handed_over;
    uint32_t next;
};

// Programs count bytes from page start on, the rest of a partial last page
// with 0x00; verbose: a dot after every 256th whole page. A page that stays
// busy longer than the default schedule's ready poll lasts on hardware fails
// the run there, as on the default schedule.
StreamOutcome stream_pages(const uint8_t* data, uint32_t count, uint32_t start, uint8_t verbose);
