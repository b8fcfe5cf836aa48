#include "platform/sleep.h"

#include <cerrno>
#include <ctime>

void sleep_us(uint32_t us) {
    timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // A signal ends nanosleep early; it leaves the time still to sleep in `left`.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
