/*
 * Plays the D2XX channel, the MCU and the flash on a virtual clock, so that a run's timing follows
 * from its calls and settings and not from the host's speed. An operation passes gate(), which
 * counts it and may refuse it, then changes the channel and goes to record(). Written bytes reach
 * the MCU, whose timed replies are queued in the channel; read() pulls them through Transfers into
 * the host's receive queue, moving the clock as it waits. The free functions build the flash that
 * the constructor hands to the MCU.
 */
#include "sim/device.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "platform/trace/calls.h"
#include "sim/chip_catalogue.h"
#include "sim/headstage_layout.h"

namespace sim {

// Works on a copy of the catalogue entry, so the overrides stay with this device. A timing name is
// turned into a pointer to member, and an unknown name throws rather than being ignored.
ChipModel configured_chip(const Settings& settings) {
    const ChipModel* found = find_chip(settings.flash);
    if (!found) throw std::runtime_error("unknown flash chip " + settings.flash);
    ChipModel chip = *found;
    if (settings.jedec) std::copy(settings.jedec->begin(), settings.jedec->end(), chip.jedec.begin());
    for (const auto& [name, value] : settings.timing) {
        uint64_t FlashTiming::*field = timing_field(name);
        if (!field) throw std::runtime_error("unknown timing " + name);
        chip.timing.*field = value;
        // A time set here is the part's time: none is drawn for it.
        if (const auto kind = busy_kind(name)) fix_busy_time(chip.timing, *kind, value);
    }
    return chip;
}

// The two numbers are stored low byte first: model 0x1234 puts 0x34 at kModelOffset and 0x12 in
// the byte after it.
FlashArray new_image(const ChipModel& chip, uint16_t model, uint16_t serial) {
    FlashArray image(chip.size_bytes);
    const uint32_t page = headstage_layout(chip.size_bytes).identity_page;
    // The sum is done in 64 bits so that a page number near the top of the range cannot wrap and
    // pass the test. A chip too small for the page keeps a fully erased image.
    if ((uint64_t(page) + 1) * kPageSize <= chip.size_bytes) {
        const uint32_t id = page * kPageSize;
        image.set(id + kModelOffset, model & 0xff);
        image.set(id + kModelOffset + 1, model >> 8);
        image.set(id + kSerialOffset, serial & 0xff);
        image.set(id + kSerialOffset + 1, serial >> 8);
    }
    return image;
}

// An empty image means a new chip, filled in before the size check so that it passes as well. A
// kept image of another size throws, for instance when the settings now name a different chip.
std::unique_ptr<FlashChip> make_flash(const Settings& settings, FlashState state) {
    ChipModel chip = configured_chip(settings);
    if (state.image.empty()) state.image = new_image(chip, settings.model, settings.serial);
    if (state.image.size() != chip.size_bytes)
        throw std::runtime_error("flash image holds " + std::to_string(state.image.size()) + " bytes, the " +
                                 chip.name + " " + std::to_string(chip.size_bytes));
    auto flash = std::make_unique<FlashChip>(chip, std::move(state.image));
    // Without known registers the chip keeps its power-on values; the zeros in FlashState are not
    // meant as contents.
    if (state.known) {
        flash->set_status_register(state.status);
        flash->set_function_register(state.function);
    }
    flash->keep_registers_in(std::move(state.registers));
    flash->hold_busy(settings.busy_us);
    flash->set_faults(settings.flash_faults);
    flash->set_busy_times(settings.busy_times);
    return flash;
}

// make_flash() reads the member settings_, not the parameter, which has been moved from by then.
// This relies on settings_ being declared before flash_ in the class. The MCU comes last because
// it needs the finished flash.
Device::Device(Settings settings, FlashState state)
    : settings_(std::move(settings)), flash_(make_flash(settings_, std::move(state))) {
    if (!settings_.transcript) transcript_.switch_off();
    mcu_ = std::make_unique<Mcu>(settings_, *flash_, transcript_);
}

// Calls are numbered from 1 for each operation. Every matching entry takes effect, signals before
// pauses, and a pause spends real time while the virtual clock stands still.
void Device::raise_signals(const std::string& op, uint32_t k) const {
    for (const SignalAt& s : settings_.signals)
        if (s.op == op && s.call == k) std::raise(s.signal);
    for (const PauseAt& p : settings_.pauses)
        if (p.op == op && p.call == k) std::this_thread::sleep_for(std::chrono::milliseconds(p.ms));
}

// The count goes up before any check, so refused calls use up a number too: if the first FT_Read
// fails, the next one is still call 2. The order decides which error wins: a bad handle hides an
// injected fault, and an injected fault hides the unplugged state. An open has no handle to check
// and tests for the unplugged device itself.
FT_STATUS Device::gate(const std::string& op, FT_HANDLE handle, bool needs_handle) {
    uint32_t k = ++calls_[op];
    raise_signals(op, k);
    if (needs_handle && (!channel_.open || handle != static_cast<FT_HANDLE>(&channel_))) return FT_INVALID_HANDLE;
    for (const Fault& f : settings_.faults)
        if (f.op == op && f.call == k) return f.status;
    // An unplugged device fails every call but the close that frees its handle.
    if (unplugged_ && needs_handle && op != "FT_Close") return FT_IO_ERROR;
    return FT_OK;
}

void Device::record(Call call, int64_t status, uint64_t t_us) {
    // Only names that begin with FT_ move these flags, so a sleep between the reset and the close
    // does not break the pair. The status plays no part.
    if (call.op.rfind("FT_", 0) == 0) {
        reset_then_closed_ = call.op == "FT_Close" && last_was_reset_;
        last_was_reset_ = call.op == "FT_SetBitMode" && call.args == std::vector<std::string>{"0xff", "0x00"};
    }
    if (!transcript_.recording()) return;
    // UINT64_MAX stands for the present virtual time; read() passes its starting time instead,
    // since its transfers move the clock.
    call.t_us = t_us == UINT64_MAX ? now_us_ : t_us;
    call.status = status;
    transcript_.add(std::move(call));
}

// The checks run from the request to the device: wrong flags first, then a missing device or
// another description, and only then a channel in use. A wrong description is thus reported as not
// found even while the channel is open.
FT_STATUS Device::open_ex(PVOID arg, DWORD flags, FT_HANDLE* handle) {
    FT_STATUS st = gate("FT_OpenEx", nullptr, false);
    Call call = trace::open_call(arg, flags);
    const std::string& description = call.args[0];
    if (st == FT_OK) {
        if (flags != FT_OPEN_BY_DESCRIPTION)
            st = FT_INVALID_PARAMETER;
        else if (!settings_.attached || unplugged_ || description != settings_.description)
            st = FT_DEVICE_NOT_FOUND;
        else if (channel_.open || held_elsewhere_)
            st = FT_DEVICE_NOT_OPENED;
    }
    if (st == FT_OK) {
        // A fresh Channel keeps modes, time-outs and queued bytes of an earlier session out of
        // this one. The handle is the address of channel_, which gate() compares, so it has the
        // same value at each open.
        channel_ = Channel{};
        received_.clear();
        channel_.open = true;
        if (handle) *handle = &channel_;
    }
    record(std::move(call), st);
    return st;
}

// A refused close leaves the channel and the received bytes as they were, and is still recorded.
FT_STATUS Device::close(FT_HANDLE handle) {
    FT_STATUS st = gate("FT_Close", handle);
    if (st == FT_OK) {
        channel_ = Channel{};
        received_.clear();
    }
    record(trace::close_call(), st);
    return st;
}

// The write that reaches the unplug limit still succeeds and its bytes are handled; with a limit
// of 3, the third write returns FT_OK and the next read fails with FT_IO_ERROR. Writes that gate()
// refuses do not count towards the limit. The call is recorded before the clock moves, so it
// carries its starting time, while the MCU receives the bytes at the time the transfer ends.
FT_STATUS Device::write(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD written) {
    FT_STATUS st = gate("FT_Write", handle);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    if (written) *written = st == FT_OK ? count : 0;
    if (st == FT_OK && settings_.unplug_after_writes && ++writes_out_ == settings_.unplug_after_writes)
        unplugged_ = true;
    if (transcript_.recording()) record(trace::write_call(count, st == FT_OK ? count : 0, bytes), st);
    if (st != FT_OK) return st;
    bytes_out_ += count;
    // The write returns once the bytes have crossed the bus.
    if (settings_.link.on) now_us_ += transfer_us(count, settings_.link);
    // The MCU hears the FIFO only while the channel is in synchronous FIFO mode.
    if (channel_.bit_mode == FT_BITMODE_SYNC_FIFO) {
        replies_.clear();
        mcu_->receive(bytes, count, now_us_, replies_);
        for (Reply& r : replies_) channel_.deliver(r.t_us, std::move(r.bytes));
    }
    return st;
}

// The chip's bulk IN endpoint as the host's receive queue reads it, on the virtual clock.
class Device::Transfers final : public usb::InTransfers {
public:
    explicit Transfers(Device& device) : device_(device) {}
    int transfer(uint8_t* data, int request) override {
        // The channel counts in nanoseconds and the device in microseconds. Rounding up keeps the
        // clock from falling behind the transfer: an end at 1500 ns becomes 2 us.
        uint64_t t_ns = device_.now_us_ * 1000;
        const uint32_t n = device_.channel_.transfer(data, static_cast<uint32_t>(request), t_ns, device_.in_packets(),
                                                     [](uint64_t) {});
        device_.now_us_ = (t_ns + 999) / 1000;
        return static_cast<int>(n);
    }
    unsigned packet_size() const override { return device_.in_packets().size; }
    // The receive queue measures its time-outs by this, so they run out in virtual time.
    uint64_t now_ms() override { return device_.now_us_ / 1000; }

private:
    Device& device_;
};

// Built anew at each use, so a changed latency timer counts from the next transfer. With the link
// model off, the defaults of InPackets stand and the latency timer has no effect here.
InPackets Device::in_packets() const {
    InPackets p;
    if (settings_.link.on) {
        p.latency_ns = uint64_t{channel_.latency_ms} * 1000000;
        p.ns_per_byte = bus_ns_per_byte(settings_.link);
    }
    return p;
}

FT_STATUS Device::read(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD returned) {
    uint64_t start = now_us_;
    // Taken before gate() raises the same counter, so both use one number: after two reads the map
    // holds 2, k is 3 and gate() counts 3.
    uint32_t k = calls_["FT_Read"] + 1;
    FT_STATUS st = gate("FT_Read", handle);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    DWORD got = 0;
    if (st == FT_OK) {
        // A limit set for this call makes it come up short: a request for 4096 bytes with a limit
        // of 512 asks the queue for 512. The transcript still shows the 4096.
        auto limit = settings_.read_limits.find(k);
        DWORD want = limit == settings_.read_limits.end() ? count : std::min<DWORD>(count, limit->second);
        // With no time-out set, a read returns with what will ever come
        // rather than hang the simulation.
        if (channel_.read_timeout_ms == 0)
            want = std::min<DWORD>(want, static_cast<DWORD>(received_.size() + channel_.queued()));
        Transfers in(*this);
        st = received_.read(in, out, want, got, channel_.read_timeout_ms,
                            usb::read_chunk(channel_.in_transfer, in.packet_size()));
        bytes_in_ += got;
    }
    if (returned) *returned = got;
    if (transcript_.recording()) record(trace::read_call(count, got, out), st, start);
    return st;
}

// As in the other setters, a refused call changes nothing but is recorded. The mask goes only to
// the transcript; the mode decides whether write() passes bytes to the MCU.
FT_STATUS Device::set_bit_mode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
    FT_STATUS st = gate("FT_SetBitMode", handle);
    if (st == FT_OK) channel_.bit_mode = mode;
    record(trace::bit_mode_call(mask, mode), st);
    return st;
}

FT_STATUS Device::set_usb_parameters(FT_HANDLE handle, ULONG in, ULONG out) {
    FT_STATUS st = gate("FT_SetUSBParameters", handle);
    if (st == FT_OK) {
        // read() derives the size of its chunks from in_transfer.
        channel_.in_transfer = in;
        channel_.out_transfer = out;
    }
    record(trace::usb_parameters_call(in, out), st);
    return st;
}

FT_STATUS Device::set_flow_control(FT_HANDLE handle, USHORT flow, UCHAR xon, UCHAR xoff) {
    FT_STATUS st = gate("FT_SetFlowControl", handle);
    if (st == FT_OK) channel_.flow = flow;
    record(trace::flow_control_call(flow, xon, xoff), st);
    return st;
}

FT_STATUS Device::set_chars(FT_HANDLE handle, UCHAR event, UCHAR event_on, UCHAR error, UCHAR error_on) {
    FT_STATUS st = gate("FT_SetChars", handle);
    if (st == FT_OK) {
        channel_.event_char = event;
        channel_.event_enabled = event_on;
        channel_.error_char = error;
        channel_.error_enabled = error_on;
    }
    record(trace::chars_call(event, event_on, error, error_on), st);
    return st;
}

// A read time-out of 0 makes read() ask for no more than is already received or queued.
FT_STATUS Device::set_timeouts(FT_HANDLE handle, ULONG read_ms, ULONG write_ms) {
    FT_STATUS st = gate("FT_SetTimeouts", handle);
    if (st == FT_OK) {
        channel_.read_timeout_ms = read_ms;
        channel_.write_timeout_ms = write_ms;
    }
    record(trace::timeouts_call(read_ms, write_ms), st);
    return st;
}

FT_STATUS Device::set_latency_timer(FT_HANDLE handle, UCHAR ms) {
    FT_STATUS st = gate("FT_SetLatencyTimer", handle);
    if (st == FT_OK) channel_.latency_ms = ms;
    record(trace::latency_call(ms), st);
    return st;
}

// Bytes may wait in the channel or in the host's queue, and both must go, or a later read would
// return old data. Without FT_PURGE_RX in the mask the call is only recorded.
FT_STATUS Device::purge(FT_HANDLE handle, ULONG mask) {
    FT_STATUS st = gate("FT_Purge", handle);
    if (st == FT_OK && (mask & FT_PURGE_RX)) {
        channel_.purge_rx(now_us_);
        received_.clear();
    }
    record(trace::purge_call(mask), st);
    return st;
}

// The caller's count is written only on success; a call that gate() refuses is recorded with 0.
FT_STATUS Device::get_queue_status(FT_HANDLE handle, DWORD* waiting) {
    FT_STATUS st = gate("FT_GetQueueStatus", handle);
    DWORD n = 0;
    if (st == FT_OK) {
        Transfers in(*this);
        st = received_.queue_status(in, n);
    }
    if (waiting && st == FT_OK) *waiting = n;
    record(trace::queue_status_call(n), st);
    return st;
}

// Skips gate(), as there is no handle to check and no status to return; -1 is recorded in its
// place. The record comes before the step: sleeping 500 us at time 1000 is stamped 1000 and leaves
// the clock at 1500.
void Device::sleep(uint32_t us) {
    raise_signals("sleep_us", ++calls_["sleep_us"]);
    record(trace::sleep_call(us), -1);
    now_us_ += us;
}

}  // namespace sim
