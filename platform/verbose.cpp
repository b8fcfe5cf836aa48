/*
 * Turns the environment variable into a flag kept in a function-local static, so changing the
 * variable after the first call has no effect.
 */
#include "platform/verbose.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool read_switch() {
    const char* value = std::getenv(kVerboseVariable);
    if (!value || !*value || std::strcmp(value, "0") == 0) return false;
    if (std::strcmp(value, "1") == 0) return true;
    std::fprintf(stderr, "%s=%s is neither 1 nor 0; the run stays quiet\n", kVerboseVariable, value);
    return false;
}

}  // namespace

bool verbose_notes() {
    static const bool on = read_switch();
    return on;
}
