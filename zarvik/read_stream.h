// Pages read one after another from a start page on, for reading and
// verifying. In the fast schedule the read frames of the next pages are
// already on their way while one is looked at, so that the answers fill
// whole USB packets instead of each waiting for the latency timer.
#pragma once

#include <cstdint>
#include <vector>

#include "zarvik/spi.h"

struct ReadStream {
    uint32_t start = 0;
    uint32_t count = 0;       // pages the stream may read
    uint32_t sent = 0;        // read frames sent
    uint32_t taken = 0;       // pages handed out
    bool ahead = false;       // read-ahead in force
    uint32_t part = 0;        // bytes of the next page's answer that came before it was given up on
    bool came_short = false;  // the last page read alone came short
    // Answers went missing while reading ahead: each answer collected since
    // the stream began may have been a later page's.
    bool out_of_step = false;
    std::vector<uint8_t> command, reply;
    std::vector<uint8_t> ahead_commands;  // the read commands of one write ahead
    std::vector<SpiTransaction> ahead_reads;
};

// A stream of up to count pages from page start on; reads ahead when asked.
ReadStream open_read_stream(uint32_t start, uint32_t count, bool ahead);
// The next page's PageSize bytes (valid until the next call); the stream
// must not be exhausted.
const uint8_t* next_page(ReadStream& stream);
// After the last page handed out differed: that page as the flash holds it.
// A page read alone that came short is read again. When the answers still
// on their way do not all come whole, the page's
// answer may have been a later one's: the fault is told as an exchange tells
// it (an answer that never came as asked again, one that came in part as
// short), the read-ahead ends, and the page is read again alone.
const uint8_t* recheck_page(ReadStream& stream);
// Ends the stream early: the answers to frames already sent are collected
// and dropped, so that none is left queued for a later command.
void close_read_stream(ReadStream& stream);
