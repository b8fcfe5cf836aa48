// zarvik's hold on the MCU channel: opening it with zarvik's own timings,
// and the closing sequence through which every run after the open ends,
// also one the user interrupts.
#pragma once

#include "platform/d2xx.h"

// Opens and configures channel A. Every failure prints its line and ends
// the process (after the closing sequence once the channel is open).
void open_channel();

// Bit mode reset, close, exit with the status.
[[noreturn]] void Closing_Sequence(int status);

// Ends the run through the closing sequence if the user interrupted it.
void stop_if_interrupted();

// The D2XX name of a status that means the handle no longer reaches a
// device (unplugged, or dropped by the library); nullptr for any other.
const char* device_gone(FT_STATUS status);
