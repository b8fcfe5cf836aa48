// The receive side of a channel as D2XX presents it, over bulk IN transfers
// that end as USB ends them: when the requested length is filled or a short
// packet arrives (the chip's latency timer sends one). A read asks for just
// the packets its missing bytes need, so that a small answer that fills a
// packet ends its transfer at once; what a transfer brings beyond the read
// waits in the queue for the next one. The simulator reads its model of the
// chip through the same code.
#pragma once

#include "platform/d2xx.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace usb {

// What a receive queue reads from.
class InTransfers {
public:
    virtual ~InTransfers() = default;
    // One bulk IN transfer of `request` bytes, whole packets: the payload,
    // each packet's two status bytes stripped, at the front of data (room for
    // `request` bytes). 0 when the chip had nothing to send in its latency
    // period, negative on failure.
    virtual int transfer(uint8_t* data, int request) = 0;
    virtual unsigned packet_size() const = 0;
    // A monotonic clock for the read time-out.
    virtual uint64_t now_ms() = 0;
};

// The longest transfer a read asks for, for a given in transfer size:
// libftdi's cap on Linux, as longer requests would be split into several
// URBs, in whole packets, as a request that is not can overflow on its last.
unsigned read_chunk(ULONG in_transfer, unsigned packet);
// The transfer length that brings `missing` payload bytes: the packets that
// carry them, at most `chunk` (itself whole packets).
unsigned read_request(DWORD missing, unsigned packet, unsigned chunk);

class ReceiveQueue {
public:
    // Queued bytes first, then transfers, until `count` or the time-out (0: none).
    FT_STATUS read(InTransfers& in, uint8_t* data, DWORD count, DWORD& got, ULONG timeout_ms, unsigned chunk);
    // The queued bytes; when there are none, one packet's transfer first.
    FT_STATUS queue_status(InTransfers& in, DWORD& waiting);
    void clear();
    std::size_t size() const { return queue_.size() - head_; }

private:
    DWORD take(uint8_t* data, DWORD count);

    std::vector<uint8_t> queue_;  // bytes from queue_[head_] on are unread
    std::size_t head_ = 0;
    std::vector<uint8_t> packets_;  // a transfer that the caller's area cannot hold
};

}  // namespace usb
