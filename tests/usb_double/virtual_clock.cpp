/*
 * Keeps a simulated monotonic clock and defines the C library's clock and sleep calls on top of
 * it. A sleep returns at once after moving the clock on by the time asked for, while advance_to_ns
 * moves it without counting as sleep. Clock reads for other ids, such as wall time, still go to
 * the kernel.
 */
#include "tests/usb_double/virtual_clock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace usb_double {
namespace {

// Programs take a monotonic clock near 0 for unset; start well past it.
constexpr uint64_t start_ns = 1000000000;
uint64_t clock_ns = start_ns;
uint64_t asleep_ns = 0;
unsigned sleep_count = 0;

uint64_t ns_of(const timespec& t) {
    return static_cast<uint64_t>(t.tv_sec) * 1000000000 + static_cast<uint64_t>(t.tv_nsec);
}

bool is_monotonic(clockid_t id) {
    return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE || id == CLOCK_BOOTTIME;
}

void sleep_for(uint64_t ns) {
    clock_ns += ns;
    asleep_ns += ns;
    ++sleep_count;
}

}  // namespace

uint64_t now_ns() { return clock_ns - start_ns; }
void advance_to_ns(uint64_t t) {
    // Never turns the clock back: a time already past leaves it as it is.
    if (t + start_ns > clock_ns) clock_ns = t + start_ns;
}
uint64_t slept_ns() { return asleep_ns; }
unsigned sleeps() { return sleep_count; }

void wait_for_ever() {
    // pause returns after each handled signal, hence the loop.
    for (;;) pause();
}

}  // namespace usb_double

using namespace usb_double;

extern "C" {

int clock_gettime(clockid_t id, timespec* t) {
    // A direct system call, since calling clock_gettime by name would come back here.
    if (!is_monotonic(id)) return static_cast<int>(syscall(SYS_clock_gettime, id, t));
    t->tv_sec = static_cast<time_t>(clock_ns / 1000000000);
    t->tv_nsec = static_cast<long>(clock_ns % 1000000000);
    return 0;
}

int nanosleep(const timespec* request, timespec* left) {
    sleep_for(ns_of(*request));
    if (left) *left = timespec{};
    return 0;
}

int clock_nanosleep(clockid_t, int flags, const timespec* request, timespec* left) {
    const uint64_t ns = ns_of(*request);
    // An absolute request sleeps for the difference: at 1.2 s, a request for 1.5 s adds 0.3 s, and
    // one for 1.0 s adds nothing but still counts as a sleep.
    sleep_for(flags & TIMER_ABSTIME ? (ns > clock_ns ? ns - clock_ns : 0) : ns);
    if (left) *left = timespec{};
    return 0;
}

int usleep(useconds_t us) {
    sleep_for(uint64_t{us} * 1000);
    return 0;
}

}  // extern "C"
