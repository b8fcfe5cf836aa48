// A command that needs the write enable in front of it: a page program, an
// erase, a register write, sent as two exchanges on both schedules. Both
// answers are undriven bytes, so in one read a lost write enable could not
// be told from a command answered one byte short; alone, each fault is told
// as it is (the cost: one round trip an erase).
#pragma once

#include <cstdint>

// Write enable, then the count command bytes; neither answer is wanted.
void send_enabled(const uint8_t* command, uint32_t count);
