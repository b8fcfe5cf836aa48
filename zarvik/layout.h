// Where things live on the headstage flash; the flash size alone decides.
#pragma once

#include <cstdint>

struct FlashLayout {
    uint32_t start_page;     // first page of the bitstream unless -o says otherwise
    uint32_t identity_page;  // model and serial number
    uint32_t settings_page;  // first page of the 4 KiB settings subsector
};

FlashLayout flash_layout();

// Model and serial number: little-endian 16-bit values at these offsets of the identity page.
constexpr uint32_t kModelOffset = 252;
constexpr uint32_t kSerialOffset = 254;
