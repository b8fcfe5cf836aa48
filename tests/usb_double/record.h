// usb.log in the double's directory (or one log per program): one line per event, the double's time
// in microseconds first, then the device, what happened and its details,
// separated by tabs. Tests read it back.
#pragma once

#include <cstdint>
#include <string>

namespace usb_double {

// Whether bulk OUT lines carry their bytes (long runs leave them out).
extern bool record_data;

void open_record(const std::string& path);
// At the double's present time, unless another (us) is given.
void record(const std::string& device, const std::string& what, const std::string& details = {},
            uint64_t t_us = UINT64_MAX);
void close_record();

std::string hex_bytes(const unsigned char* data, std::size_t count);
std::string hex_value(unsigned value);

}  // namespace usb_double
