// The SPI pass-through frames that the host wrote to the MCU, as the tests
// read them back from a transcript.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/transcript.h"

namespace testing_support {

// The SPI payload of a call that wrote a pass-through frame: all it wrote
// without the first frame's four-byte header. Nothing for any other call.
std::optional<std::vector<uint8_t>> spi_payload(const sim::Call& call);
// The payloads of every pass-through frame among the calls, in order, also
// where one write carries several frames.
std::vector<std::vector<uint8_t>> spi_payloads(const std::vector<sim::Call>& calls);

}  // namespace testing_support
