#include "zarvik/flash_sst.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_status.h"
#include "zarvik/flash_waits.h"
#include "zarvik/progress.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {
struct Transaction {
    uint8_t bytes[2];
    uint32_t count;
};

constexpr Transaction kUnlock[] = {
    {{OP_WRITE_ENABLE}, 1},
    {{OP_SST_DBSY}, 1},
    {{OP_SST_EWSR}, 1},
    {{OP_WRITE_STATUS, 0x00}, 2},
};

constexpr uint32_t kAaiData = 256;     // data bytes a continuing transaction carries at most
constexpr uint32_t kFirstData = 2;     // data bytes behind the address in the first transaction
constexpr uint32_t kOpeningRun = 256;  // data bytes sent before the full continuing transactions

// A continuing transaction: the opcode with count data bytes behind it.
void send_aai(const uint8_t* data, uint32_t count) {
    uint8_t command[1 + kAaiData];
    command[0] = OP_SST_AAI;
    std::memcpy(command + 1, data, count);
    spi_send(command, count + 1);
}
}  // namespace

void sst_unlock() {
    for (const Transaction& t : kUnlock) send_then_pause(t.bytes, t.count);
}

WriteOutcome sst_write(const uint8_t* data, uint32_t count, uint32_t start, uint8_t verbose) {
    if (count == 0) return {true, 0};
    sst_unlock();
    const uint8_t write_enable = OP_WRITE_ENABLE;
    send_then_pause(&write_enable, 1);
    sst_retry(Spi_Check, 0);  // a busy chip here changes nothing that follows

    // The first transaction brings the address and two data bytes; a single
    // byte is paired with one that leaves the next flash byte as it is.
    uint8_t first[kCommandBytes + kFirstData];
    Spi_SetCommandRW(OP_SST_AAI, first, static_cast<uint32_t>(page_address(start)));
    first[kCommandBytes] = data[0];
    first[kCommandBytes + 1] = count > 1 ? data[1] : kErased;  // leaves the next byte as it is
    spi_send(first, sizeof first);
    if (verbose) progress_dot();
    const uint8_t enabled = sst_retry(Spi_Write_Check, verbose);

    uint32_t o = std::min(count, kFirstData);
    if (count >= kOpeningRun) {
        send_aai(data + o, kOpeningRun - o);
        o = kOpeningRun;
        if (enabled) {
            for (; count - o >= kAaiData; o += kAaiData) {
                send_aai(data + o, kAaiData);
                data_dot(o, verbose);
            }
        } else if (count - o > kAaiData) {
            // Without a confirmed write enable the rest would not fit one
            // transaction; it is not sent, and the run fails.
            send_opcode(OP_WRITE_DISABLE);
            std::printf("SST write not enabled: image bytes %u to %u not sent\n", o, count - 1);
            return {false, uint64_t{start} + o / PageSize};
        }
    }
    send_aai(data + o, count - o);
    send_opcode(OP_WRITE_DISABLE);
    const bool ready = sst_retry(Spi_Check, verbose) != 0;
    return {ready, uint64_t{start} + (count - 1) / PageSize};
}
