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
    uint32_t count = 0;  // pages the stream may read
    uint32_t sent = 0;   // read frames sent
    uint32_t taken = 0;  // pages handed out
    bool ahead = false;  // read-ahead in force
    std::vector<uint8_t> command, reply;
    std::vector<uint8_t> ahead_commands;  // the read commands of one write ahead
    std::vector<SpiTransaction> ahead_reads;
};

// A stream of up to count pages from page start on; reads ahead when asked.
ReadStream open_read_stream(uint32_t start, uint32_t count, bool ahead);
// The next page's PageSize bytes (valid until the next call); the stream
// must not be exhausted.
const uint8_t* next_page(ReadStream& stream);
// Ends the stream early: the answers to frames already sent are collected
// and dropped, so that none is left queued for a later command.
void close_read_stream(ReadStream& stream);
