#include "tests/support/spi_frames.h"

namespace testing_support {

namespace {
// The frame's two marker bytes, then the payload length, most significant byte first.
constexpr uint8_t kMarker1 = 0x59, kMarker2 = 0xA6;
constexpr size_t kHeader = 4;
}  // namespace

std::optional<std::vector<uint8_t>> spi_payload(const sim::Call& call) {
    if (call.op != "FT_Write" || call.data.size() < kHeader || call.data[0] != kMarker1 || call.data[1] != kMarker2)
        return std::nullopt;
    return std::vector<uint8_t>(call.data.begin() + kHeader, call.data.end());
}

std::vector<std::vector<uint8_t>> spi_payloads(const std::vector<sim::Call>& calls) {
    std::vector<std::vector<uint8_t>> out;
    for (const sim::Call& c : calls)
        if (auto payload = spi_payload(c)) out.push_back(std::move(*payload));
    return out;
}

}  // namespace testing_support
