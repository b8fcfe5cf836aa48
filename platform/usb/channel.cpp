#include "platform/usb/channel.h"

#include <algorithm>

namespace usb {
namespace {

constexpr unsigned kDefaultReadChunk = 4096;  // libftdi's, until the transfer sizes are set
// A write waits in slices this long, so that a device that stops taking
// bytes leaves the run a way out between them.
constexpr uint32_t kWriteSliceMs = 100;
constexpr ULONG kMinTransfer = 64;
constexpr ULONG kMaxTransfer = 65536;

constexpr USHORT kFlowModes[] = {FT_FLOW_NONE, FT_FLOW_RTS_CTS, FT_FLOW_DTR_DSR, FT_FLOW_XON_XOFF};

struct PurgeRequest {
    ULONG mask;
    Queues queues;
};
constexpr PurgeRequest kPurgeRequests[] = {
    {FT_PURGE_RX, Queues::rx},
    {FT_PURGE_TX, Queues::tx},
    {FT_PURGE_RX | FT_PURGE_TX, Queues::both},
};

FT_STATUS status_of(int result) { return result < 0 ? FT_IO_ERROR : FT_OK; }

class PortTransfers final : public InTransfers {
public:
    PortTransfers(Port& port, Bus& bus) : port_(port), bus_(bus) {}
    int transfer(uint8_t* data, int request) override { return port_.read(data, request); }
    unsigned packet_size() const override { return port_.packet_size(); }
    uint64_t now_ms() override { return bus_.now_ms(); }

private:
    Port& port_;
    Bus& bus_;
};

}  // namespace

Channel::Channel(std::unique_ptr<Port> port, Bus& bus)
    : port_(std::move(port)), bus_(bus), read_chunk_(read_chunk(kDefaultReadChunk, port_->packet_size())) {}

uint64_t Channel::elapsed_ms(uint64_t start) const { return bus_.now_ms() - start; }

FT_STATUS Channel::read(uint8_t* data, DWORD count, DWORD& got) {
    PortTransfers in(*port_, bus_);
    return received_.read(in, data, count, got, read_timeout_ms_, read_chunk_);
}

FT_STATUS Channel::write(const uint8_t* data, DWORD count, DWORD& sent) {
    sent = 0;
    const uint64_t start = bus_.now_ms();
    while (sent < count) {
        uint32_t slice_ms = kWriteSliceMs;
        if (write_timeout_ms_ != 0) {
            const uint64_t spent = elapsed_ms(start);
            if (spent >= write_timeout_ms_) {
                return FT_IO_ERROR;
            }
            slice_ms = static_cast<uint32_t>(std::min<uint64_t>(slice_ms, write_timeout_ms_ - spent));
        }
        const int size = static_cast<int>(std::min<DWORD>(count - sent, write_chunk_));
        const int n = port_->write(data + sent, size, slice_ms);
        if (n < 0) {
            return FT_IO_ERROR;
        }
        sent += static_cast<DWORD>(n);
        // A slice that ran out: the chip is not taking bytes as fast as they come.
        if (n < size && bus_.interrupted()) {
            return FT_IO_ERROR;
        }
    }
    return FT_OK;
}

FT_STATUS Channel::queue_status(DWORD& waiting) {
    PortTransfers in(*port_, bus_);
    return received_.queue_status(in, waiting);
}

FT_STATUS Channel::purge(ULONG mask) {
    const auto request = std::find_if(std::begin(kPurgeRequests), std::end(kPurgeRequests),
                                      [mask](const PurgeRequest& r) { return r.mask == mask; });
    if (request == std::end(kPurgeRequests)) {
        return FT_INVALID_PARAMETER;
    }
    if (mask & FT_PURGE_RX) {
        received_.clear();
    }
    return status_of(port_->flush(request->queues));
}

FT_STATUS Channel::set_transfer_sizes(ULONG in, ULONG out) {
    if (in < kMinTransfer || in > kMaxTransfer || out < kMinTransfer || out > kMaxTransfer) {
        return FT_INVALID_PARAMETER;
    }
    read_chunk_ = read_chunk(in, port_->packet_size());
    write_chunk_ = out;
    return FT_OK;
}

void Channel::set_timeouts(ULONG read_ms, ULONG write_ms) {
    read_timeout_ms_ = read_ms;
    write_timeout_ms_ = write_ms;
}

// A chip left in a mode by a run that was killed takes a new mode only from
// reset, so every mode starts from there.
FT_STATUS Channel::set_bit_mode(UCHAR mask, UCHAR mode) {
    if (mode != FT_BITMODE_RESET && port_->set_bit_mode(mask, FT_BITMODE_RESET) < 0) {
        return FT_IO_ERROR;
    }
    return status_of(port_->set_bit_mode(mask, mode));
}

FT_STATUS Channel::set_flow_control(USHORT mode, UCHAR xon, UCHAR xoff) {
    if (std::find(std::begin(kFlowModes), std::end(kFlowModes), mode) == std::end(kFlowModes)) {
        return FT_INVALID_PARAMETER;
    }
    return status_of(port_->set_flow_control(mode, xon, xoff));
}

FT_STATUS Channel::set_chars(UCHAR event, UCHAR event_enabled, UCHAR error, UCHAR error_enabled) {
    if (port_->set_event_char(event, event_enabled != 0) < 0) {
        return FT_IO_ERROR;
    }
    return status_of(port_->set_error_char(error, error_enabled != 0));
}

FT_STATUS Channel::set_latency_timer(UCHAR ms) {
    // The chip counts its latency from 1 ms; libftdi refuses 0.
    if (ms == 0) {
        return FT_INVALID_PARAMETER;
    }
    return status_of(port_->set_latency_timer(ms));
}

FT_STATUS Channel::close() { return status_of(port_->close()); }

}  // namespace usb
