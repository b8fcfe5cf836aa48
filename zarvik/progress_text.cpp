#include "zarvik/progress_text.h"

#include <cinttypes>
#include <cstdio>

namespace {
constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr uint64_t kUsPerSecond = 1000000;

std::string formatted(const char* format, double value, const char* unit) {
    char text[32];
    std::snprintf(text, sizeof text, format, value, unit);
    return text;
}

// Bytes, or bytes per second, with at most three digits before the point.
std::string scaled(double bytes, const char* per) {
    const std::string b = std::string("B") + per, k = std::string("KiB") + per, m = std::string("MiB") + per;
    if (bytes < 1000) return formatted("%.0f %s", bytes, b.c_str());
    if (bytes < 1000 * kKiB) return formatted("%.1f %s", bytes / kKiB, k.c_str());
    return formatted("%.1f %s", bytes / kMiB, m.c_str());
}
}  // namespace

std::string amount_text(uint64_t bytes) { return scaled(static_cast<double>(bytes), ""); }

std::string rate_text(uint64_t bytes, uint64_t elapsed_us) {
    if (elapsed_us == 0) return "-";
    return scaled(static_cast<double>(bytes) * kUsPerSecond / static_cast<double>(elapsed_us), "/s");
}

std::string duration_text(uint64_t us) {
    const uint64_t tenths = us / (kUsPerSecond / 10);
    const uint64_t seconds = tenths / 10, minutes = seconds / 60, hours = minutes / 60;
    char text[40];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, hours, minutes % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%" PRIu64, minutes, seconds % 60, tenths % 10);
    return text;
}
