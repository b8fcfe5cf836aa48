#include "zarvik/flash_waits.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/sleep.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_status.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {
constexpr uint32_t kErasePollUs = 1000000;
constexpr uint32_t kFastPollUs = 2000;  // the fast schedule's pause between erase polls
constexpr uint32_t kRegisterPollUs = 1000;
constexpr uint64_t kRegisterWriteLimitUs = 100000;
constexpr uint64_t kHardwareRoundTripUs = 2200;  // 2 ms latency timer, the transfers and the MCU
constexpr int kSstTries = 5;

// The prescribed wait: 50 ms, then a read a second, SectorErase + 1 reads at most.
uint8_t default_erase_wait() {
    sleep_us(kCommandPauseUs);
    for (uint32_t done = 0;;) {
        if (Spi_Check(0)) return 1;
        sleep_us(kErasePollUs);
        if (++done > SectorErase) return 0;
    }
}

void sleep_until(uint64_t t_us) {
    const uint64_t now = now_us();
    if (t_us > now) sleep_us(static_cast<uint32_t>(t_us - now));
}

// A status test whose answers fill a USB packet, so that they leave the
// FT2232H at once where a lone status read's two bytes wait for its latency
// timer: status reads, none longer than a page program (the longest frame
// the MCU is sent), the status as the last byte read. 1 when not busy.
uint8_t packet_check() {
    const uint32_t longest = kCommandBytes + PageSize;
    const uint32_t frames = (kAnswerPacket + longest - 1) / longest;
    std::vector<uint8_t> command(longest, 0x00);
    command[0] = OP_READ_STATUS;
    std::vector<uint8_t> answers(kAnswerPacket);
    std::vector<SpiTransaction> reads;
    std::vector<AnswerShape> shapes;
    for (uint32_t at = 0, i = 0; i < frames; ++i) {
        const uint32_t n = (kAnswerPacket - at) / (frames - i);
        reads.push_back({command.data(), n, answers.data() + at});
        shapes.push_back({n, true});
        at += n;
    }
    spi_exchange(reads.data(), reads.size(), &shapes);
    return (answers.back() & STATUS_BUSY) == 0;
}

// Reads every few milliseconds, by the clock: the last read is taken no later
// than the default's deadline, and a flash still busy then has failed when
// the default would say so, a second after it. The pauses grow with the
// wait (a thirty-second of it), so that a long one costs few reads.
uint8_t fast_erase_wait() {
    const uint64_t start = now_us();
    const uint64_t last_read_by = start + kCommandPauseUs + uint64_t{SectorErase} * kErasePollUs;
    for (;;) {
        if (packet_check()) return 1;
        const uint64_t now = now_us();
        if (now >= last_read_by) break;
        const uint64_t pause = std::clamp<uint64_t>((now - start) / 32, kFastPollUs, kErasePollUs);
        sleep_us(static_cast<uint32_t>(std::min(pause, last_read_by - now)));
    }
    sleep_until(last_read_by + kErasePollUs);
    return 0;
}
}  // namespace

void send_then_pause(const uint8_t* command, uint32_t count) {
    spi_send(command, count);
    sleep_us(kCommandPauseUs);
}

uint8_t erase_wait() { return fast_schedule ? fast_erase_wait() : default_erase_wait(); }

uint8_t register_write_wait() {
    const uint64_t until = now_us() + kRegisterWriteLimitUs;
    for (;;) {
        const uint8_t status = read_status();
        if ((status & STATUS_BUSY) == 0 || now_us() >= until) return status;
        sleep_us(kRegisterPollUs);
    }
}

uint64_t ready_poll_us(uint32_t reads) { return reads * kHardwareRoundTripUs; }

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
