// The one other way the tools touch the outside world: a pause in
// microseconds. Real builds wait; the simulated device advances its clock.
#pragma once

#include <cstdint>

void sleep_us(uint32_t us);
