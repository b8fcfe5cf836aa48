// Amounts, rates and times as the progress line shows them.
#pragma once

#include <cstdint>
#include <string>

// "512 B", "300.0 KiB", "4.0 MiB".
std::string amount_text(uint64_t bytes);
// Bytes per elapsed time: "21.3 KiB/s"; "-" before any time has passed.
std::string rate_text(uint64_t bytes, uint64_t elapsed_us);
// "0:42.0", "3:12.4", "1:02:03".
std::string duration_text(uint64_t us);
