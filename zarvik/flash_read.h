// Reading the headstage flash page by page, into memory or against it.
#pragma once

#include <cstdint>
#include <functional>

// Reads pages [start, start + pages) into dest (room for pages * PageSize
// bytes) and stops after the first blank page, whose bytes are copied too.
// Returns the number of pages before that blank page.
uint32_t Spi_Read(uint8_t* dest, uint32_t pages, uint32_t start, uint8_t verbose);
// 1 when the flash from page start on holds the length bytes of data.
uint8_t Spi_Verify(const uint8_t* data, uint32_t length, uint32_t start, uint8_t verbose);

// What Spi_Read does, with each page (the blank one included) handed to
// keep with its index in the run instead of copied to one area.
uint32_t read_pages(uint32_t pages, uint32_t start, uint8_t verbose,
                    const std::function<void(uint32_t index, const uint8_t* page)>& keep);
