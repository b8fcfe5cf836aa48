// The double's clock. The preloaded library answers the program's monotonic
// clock and its sleeps from it, so a 20 s wait runs in no time and the log
// can still say when each thing happened.
#pragma once

#include <cstdint>

namespace usb_double {

uint64_t now_ns();  // since the program started
void advance_to_ns(uint64_t t);
uint64_t slept_ns();  // what the program's sleeps asked for, in all
unsigned sleeps();

// What a libusb call without time-out does on a device that never answers:
// it waits for ever, through every signal.
[[noreturn]] void wait_for_ever();

}  // namespace usb_double
