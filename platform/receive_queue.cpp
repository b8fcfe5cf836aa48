/*
 * Serves reads from bytes left over by earlier transfers, then from new ones. read empties the
 * queue first, which keeps the bytes in order, and stores in it what a transfer brings beyond the
 * request. head_ marks how far the queue has been consumed.
 */
#include "platform/receive_queue.h"

#include <algorithm>
#include <cstring>

namespace usb {

namespace {
constexpr unsigned kMaxReadChunk = 16384;
}  // namespace

unsigned read_chunk(ULONG in_transfer, unsigned packet) {
    const unsigned capped = static_cast<unsigned>(std::min<ULONG>(in_transfer, kMaxReadChunk));
    // Rounded up to whole packets: with 512-byte packets, 1000 gives 1024 and 65536 gives 16384.
    return (capped + packet - 1) / packet * packet;
}

unsigned read_request(DWORD missing, unsigned packet, unsigned chunk) {
    // Two bytes of each packet are not payload: at 512, 511 missing bytes need two packets, a
    // request of 1024 unless chunk is smaller.
    const unsigned payload = packet - 2;
    const uint64_t packets = (uint64_t{missing} + payload - 1) / payload;
    return static_cast<unsigned>(std::min<uint64_t>(packets * packet, chunk));
}

DWORD ReceiveQueue::take(uint8_t* data, DWORD count) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(count, size()));
    if (n == 0) return 0;
    std::memcpy(data, queue_.data() + head_, n);
    head_ += n;
    if (head_ == queue_.size()) clear();
    return n;
}

FT_STATUS ReceiveQueue::read(InTransfers& in, uint8_t* data, DWORD count, DWORD& got, ULONG timeout_ms,
                             unsigned chunk) {
    got = take(data, count);
    const uint64_t start = in.now_ms();
    while (got < count) {
        const DWORD missing = count - got;
        // The packet overhead makes the request larger than missing unless chunk limits it, so
        // only long reads go direct.
        const unsigned request = read_request(missing, in.packet_size(), chunk);
        // Straight into the caller's area when it holds the whole transfer.
        const bool direct = request <= missing;
        if (!direct && packets_.size() < request) packets_.resize(request);
        uint8_t* area = direct ? data + got : packets_.data();
        const int n = in.transfer(area, static_cast<int>(request));
        // Bytes already delivered stay counted in got.
        if (n < 0) return FT_IO_ERROR;
        const DWORD arrived = static_cast<DWORD>(n);
        if (direct) {
            got += arrived;
        } else {
            const DWORD used = std::min(arrived, missing);
            std::memcpy(data + got, area, used);
            got += used;
            queue_.insert(queue_.end(), area + used, area + arrived);
        }
        // Checked after a transfer, so a short timeout still gets one try; 0 sets no limit, and
        // running out of time returns FT_OK with a short got.
        if (timeout_ms != 0 && in.now_ms() - start >= timeout_ms) break;
    }
    return FT_OK;
}

FT_STATUS ReceiveQueue::queue_status(InTransfers& in, DWORD& waiting) {
    // The device is asked only when nothing is queued.
    if (size() == 0) {
        const unsigned packet = in.packet_size();
        if (packets_.size() < packet) packets_.resize(packet);
        const int n = in.transfer(packets_.data(), static_cast<int>(packet));
        if (n < 0) return FT_IO_ERROR;
        queue_.insert(queue_.end(), packets_.data(), packets_.data() + n);
    }
    waiting = static_cast<DWORD>(size());
    return FT_OK;
}

void ReceiveQueue::clear() {
    queue_.clear();
    head_ = 0;
}

}  // namespace usb
