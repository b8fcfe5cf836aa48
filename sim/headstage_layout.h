// Where the programmer keeps things on the headstage flash, as far as the
// simulated headstage needs to know: the identity page with the model and
// serial number, which a new image carries. The flash size alone decides.
// Restated apart from zarvik/layout.h on purpose: the simulator checks the programmer's layout.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t kPageSize = 256;
constexpr uint32_t kModelOffset = 252;   // little-endian, in the identity page
constexpr uint32_t kSerialOffset = 254;  // little-endian, in the identity page

struct HeadstageLayout {
    uint32_t identity_page;
};

constexpr HeadstageLayout headstage_layout(uint64_t flash_bytes) {
    constexpr uint64_t kSmallFlash = 2 * 1024 * 1024;  // up to here the layout sits lower down
    return flash_bytes <= kSmallFlash ? HeadstageLayout{2031} : HeadstageLayout{24975};
}

}  // namespace sim
