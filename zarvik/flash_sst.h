// The SST parts: their unlock sequence and auto-address-increment programming.
#pragma once

#include <cstdint>

#include "zarvik/write_outcome.h"

// Write enable, disable busy output, enable status write, status 0x00:
// every block unprotected. Each transaction is followed by the 50 ms pause.
void sst_unlock();
// Programs count bytes from page start on; prints its dots and the status
// tests' lines in verbose mode, but no closing text.
WriteOutcome sst_write(const uint8_t* data, uint32_t count, uint32_t start, uint8_t verbose);
