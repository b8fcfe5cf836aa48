#include "tests/support/spi_frames.h"

#include <algorithm>

namespace testing_support {

namespace {
// The frame's two marker bytes, then the payload length, most significant byte first.
// Restated apart from link/mcu_commands.h on purpose: the tests read the frames as the MCU does.
constexpr uint8_t kMarker1 = 0x59, kMarker2 = 0xA6;
constexpr size_t kHeader = 4;
}  // namespace

std::optional<std::vector<uint8_t>> spi_payload(const sim::Call& call) {
    if (call.op != "FT_Write" || call.data.size() < kHeader || call.data[0] != kMarker1 || call.data[1] != kMarker2)
        return std::nullopt;
    return std::vector<uint8_t>(call.data.begin() + kHeader, call.data.end());
}

std::vector<std::vector<uint8_t>> spi_payloads(const std::vector<sim::Call>& calls) {
    // A write may carry several frames back to back: each is taken by its length.
    std::vector<std::vector<uint8_t>> out;
    for (const sim::Call& c : calls) {
        if (!spi_payload(c)) continue;
        for (size_t at = 0; at + kHeader <= c.data.size() && c.data[at] == kMarker1 && c.data[at + 1] == kMarker2;) {
            const size_t n = size_t(c.data[at + 2]) << 8 | c.data[at + 3];
            const size_t end = std::min(c.data.size(), at + kHeader + n);
            out.emplace_back(c.data.begin() + long(at + kHeader), c.data.begin() + long(end));
            at = end;
        }
    }
    return out;
}

}  // namespace testing_support
