// A command that needs the write enable in front of it: a page program, an
// erase, a register write. The default schedule sends the two as two
// exchanges; the fast one sends both frames in one write and reads both
// answers in one read. The bytes that reach the MCU are the same.
#pragma once

#include <cstdint>

// Where the command's count bytes go (in the default schedule the write
// enable has been sent by then); send them with send_enabled.
uint8_t* enabled_payload(uint32_t count);
// Sends the command laid out there, its answer not wanted.
void send_enabled(uint32_t count);
