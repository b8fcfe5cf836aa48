#include "zarvik/flash_waits.h"

#include "platform/sleep.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_status.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {
constexpr uint32_t kErasePollUs = 1000000;
constexpr uint32_t kFastPollUs = 10000;  // the fast schedule's erase poll
constexpr uint32_t kFastPollsPerPoll = kErasePollUs / kFastPollUs;
constexpr uint32_t kRegisterPollUs = 1000;
constexpr uint32_t kRegisterWriteLimitUs = 100000;
constexpr int kSstTries = 5;
}  // namespace

void send_then_pause(const uint8_t* command, uint32_t count) {
    spi_send(command, count);
    sleep_us(kCommandPauseUs);
}

uint8_t erase_wait() {
    // The fast schedule reads the status every 10 ms instead of every second,
    // its last read as late as the default's; still busy then, the erase has failed.
    const uint32_t poll_us = fast_schedule ? kFastPollUs : kErasePollUs;
    const uint64_t polls = fast_schedule ? uint64_t{SectorErase} * kFastPollsPerPoll : SectorErase;
    sleep_us(kCommandPauseUs);
    for (uint64_t done = 0;;) {
        if (Spi_Check(0)) return 1;
        sleep_us(poll_us);
        if (++done > polls) return 0;
    }
}

uint8_t register_write_wait() {
    for (uint32_t waited = 0;; waited += kRegisterPollUs) {
        const uint8_t status = read_status();
        if ((status & STATUS_BUSY) == 0 || waited >= kRegisterWriteLimitUs) return status;
        sleep_us(kRegisterPollUs);
    }
}

uint8_t ready_within(uint32_t reads) {
    for (uint32_t i = 0; i < reads; ++i)
        if (Spi_Check(0)) return 1;
    return 0;
}

uint8_t sst_retry(uint8_t (*test)(uint8_t verbose), uint8_t verbose) {
    for (int i = 0; i < kSstTries; ++i) {
        if (test(verbose)) return 1;
        sleep_us(kCommandPauseUs);
    }
    return 0;
}
