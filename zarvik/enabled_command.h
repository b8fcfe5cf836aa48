// A command that needs the write enable in front of it: a page program, an
// erase, a register write. The default schedule sends the two as two
// exchanges; the fast one sends both frames in one write and reads both
// answers in one read. The bytes that reach the MCU are the same.
#pragma once

#include <cstdint>

// Write enable, then the count command bytes; neither answer is wanted.
void send_enabled(const uint8_t* command, uint32_t count);
