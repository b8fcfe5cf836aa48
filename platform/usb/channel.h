// One open channel as D2XX presents it: a receive queue of its own in front
// of the chip, reads and writes bounded by the time-outs, transfer sizes.
#pragma once

#include "platform/d2xx.h"
#include "platform/receive_queue.h"
#include "platform/usb/usb_bus.h"

#include <cstdint>
#include <memory>

namespace usb {

class Channel {
public:
    Channel(std::unique_ptr<Port> port, Bus& bus);

    // Queued bytes first, then the chip, until `count` or the read time-out.
    FT_STATUS read(uint8_t* data, DWORD count, DWORD& got);
    // Chunks of the out transfer size, until all are written, the write
    // time-out has passed, or the user interrupts a write the chip has stopped taking.
    FT_STATUS write(const uint8_t* data, DWORD count, DWORD& sent);
    // The queue's size; when it is empty, one packet's transfer fills it first.
    FT_STATUS queue_status(DWORD& waiting);
    FT_STATUS purge(ULONG mask);
    FT_STATUS set_transfer_sizes(ULONG in, ULONG out);
    void set_timeouts(ULONG read_ms, ULONG write_ms);
    FT_STATUS set_bit_mode(UCHAR mask, UCHAR mode);
    FT_STATUS set_flow_control(USHORT mode, UCHAR xon, UCHAR xoff);
    FT_STATUS set_chars(UCHAR event, UCHAR event_enabled, UCHAR error, UCHAR error_enabled);
    FT_STATUS set_latency_timer(UCHAR ms);
    FT_STATUS close();

private:
    uint64_t elapsed_ms(uint64_t start) const;

    std::unique_ptr<Port> port_;
    Bus& bus_;
    ReceiveQueue received_;
    unsigned read_chunk_;
    unsigned write_chunk_ = 4096;
    ULONG read_timeout_ms_ = 0;  // 0: no limit
    ULONG write_timeout_ms_ = 0;
};

}  // namespace usb
