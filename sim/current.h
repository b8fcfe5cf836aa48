// Which simulated device the D2XX entry points talk to.
#pragma once

#include "sim/device.h"
#include "sim/replay.h"

namespace sim {

// The device of this process: the attached one, else the one from the environment.
Device& current();
// Tests in process attach their own device (nullptr detaches it).
void attach(Device* device);
// The trace that this process's directory replays, if any.
Replay* replay();

}  // namespace sim
