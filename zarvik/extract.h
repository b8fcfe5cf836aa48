// Extraction of the flash, from a start page on, into an image file.
#pragma once

#include <cstdint>

// 1 when the image file was written.
uint8_t extract_flash(const char* path, uint32_t start_page);
