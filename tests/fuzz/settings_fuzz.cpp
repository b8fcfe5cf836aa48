// libFuzzer target for device.conf: every input is parsed as the settings
// of a simulator directory, and the device those settings describe is
// built in memory. A refusal (std::runtime_error naming the line) is an
// answer; a crash, a hang or a signal the programs do not end on is not.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "sim/device.h"
#include "sim/handled_signals.h"
#include "sim/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::Settings settings;
    try {
        settings = sim::parse_settings(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    for (const sim::SignalAt& s : settings.signals)
        if (!sim::is_handled_signal(s.signal)) std::abort();
    try {
        sim::Device device(std::move(settings));
    } catch (const std::runtime_error&) {
        // A chip the catalogue does not hold, refused by name.
    }
    return 0;
}
