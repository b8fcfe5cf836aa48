/*
 * Runs the D2XX calls against a simulated headstage on a virtual clock, now_us_, which write(),
 * read() and sleep() advance. Construction resolves the settings to a chip, gives it an image and
 * registers, and wires the MCU to the flash. Each D2XX call first passes gate(), which counts it
 * and may refuse it, then acts on channel_ if allowed, and is noted through record(). Written
 * bytes go to the MCU, whose time-stamped replies wait in channel_ until read() takes them.
 */
#include "sim/device.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "sim/chip_catalogue.h"
#include "sim/headstage_layout.h"

namespace sim {

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

// Pads to two digits, so 0 becomes 0x00 while 0x100 stays 0x100; record() compares these texts to
// spot a reset.
std::string hex_arg(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", v);
    return text;
}

}  // namespace

// Throws for an unknown chip or timing name, so a bad setting stops construction. The overrides go
// into a copy, which leaves the shared catalogue row as it was.
ChipModel configured_chip(const Settings& settings) {
    const ChipModel* found = find_chip(settings.flash);
    if (!found) throw std::runtime_error("unknown flash chip " + settings.flash);
    ChipModel chip = *found;
    if (settings.jedec) std::copy(settings.jedec->begin(), settings.jedec->end(), chip.jedec.begin());
    for (const auto& [name, value] : settings.timing) {
        uint64_t FlashTiming::*field = timing_field(name);
        if (!field) throw std::runtime_error("unknown timing " + name);
        // Names without a BusyKind, such as aai_us, are set by this line alone.
        chip.timing.*field = value;
        // A time set here is the part's time: none is drawn for it.
        if (const auto kind = busy_kind(name)) fix_busy_time(chip.timing, *kind, value);
    }
    return chip;
}

// Builds the image for a chip that comes with no contents, writing model and serial low byte
// first: model 0x1234 puts 0x34 at kModelOffset and 0x12 after it.
FlashArray new_image(const ChipModel& chip, uint16_t model, uint16_t serial) {
    FlashArray image(chip.size_bytes);
    const uint32_t page = headstage_layout(chip.size_bytes).identity_page;
    // The identity page must lie wholly inside the array, and the 64-bit product cannot wrap for a
    // large page number. Where it does not fit, the image carries no identity.
    if ((uint64_t(page) + 1) * kPageSize <= chip.size_bytes) {
        const uint32_t id = page * kPageSize;
        image.set(id + kModelOffset, model & 0xff);
        image.set(id + kModelOffset + 1, model >> 8);
        image.set(id + kSerialOffset, serial & 0xff);
        image.set(id + kSerialOffset + 1, serial >> 8);
    }
    return image;
}

std::unique_ptr<FlashChip> make_flash(const Settings& settings, FlashState state) {
    ChipModel chip = configured_chip(settings);
    // An empty image means none was supplied, so it is filled before the size check, which an
    // image made for another chip size fails.
    if (state.image.empty()) state.image = new_image(chip, settings.model, settings.serial);
    if (state.image.size() != chip.size_bytes)
        throw std::runtime_error("flash image holds " + std::to_string(state.image.size()) + " bytes, the " +
                                 chip.name + " " + std::to_string(chip.size_bytes));
    // The image is moved out here, so state.image must not be used below.
    auto flash = std::make_unique<FlashChip>(chip, std::move(state.image));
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

// settings_ must be declared before flash_: members are initialised in declaration order, and
// make_flash() reads settings_ because the parameter has been moved from.
Device::Device(Settings settings, FlashState state)
    : settings_(std::move(settings)), flash_(make_flash(settings_, std::move(state))) {
    if (!settings_.transcript) transcript_.switch_off();
    mcu_ = std::make_unique<Mcu>(settings_, *flash_, transcript_);
}

// k is the call's number, counted from 1. Signals come before pauses, so a handler has run by the
// time the wait starts.
void Device::raise_signals(const std::string& op, uint32_t k) const {
    for (const SignalAt& s : settings_.signals)
        if (s.op == op && s.call == k) std::raise(s.signal);
    for (const PauseAt& p : settings_.pauses)
        if (p.op == op && p.call == k) std::this_thread::sleep_for(std::chrono::milliseconds(p.ms));
}

// The order decides which result wins: a bad handle hides a scripted fault, and a scripted fault
// hides the unplugged state. Refused calls are counted too, so a fault at call 3 hits the third
// attempt whether or not the first two succeeded.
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

void Device::record(const std::string& op, FT_STATUS status, std::vector<std::string> args, std::vector<uint8_t> data,
                    uint64_t t_us) {
    // Sits above the recording check, so the flags follow the calls passed here even with the
    // transcript off. Names without the FT_ prefix, such as sleep_us, leave them alone.
    if (op.rfind("FT_", 0) == 0) {
        reset_then_closed_ = op == "FT_Close" && last_was_reset_;
        last_was_reset_ = op == "FT_SetBitMode" && args == std::vector<std::string>{"0xff", "0x00"};
    }
    if (!transcript_.recording()) return;
    Call c;
    // UINT64_MAX stands for the current time; read() passes its start instead, as it has already
    // moved the clock.
    c.t_us = t_us == UINT64_MAX ? now_us_ : t_us;
    c.op = op;
    c.status = status;
    c.args = std::move(args);
    c.data = std::move(data);
    transcript_.add(std::move(c));
}

FT_STATUS Device::open_ex(PVOID arg, DWORD flags, FT_HANDLE* handle) {
    FT_STATUS st = gate("FT_OpenEx", nullptr, false);
    std::string description = arg && flags == FT_OPEN_BY_DESCRIPTION ? static_cast<const char*>(arg) : "";
    if (st == FT_OK) {
        // A wrong flag is reported before a missing device, and that before one already in use.
        if (flags != FT_OPEN_BY_DESCRIPTION)
            st = FT_INVALID_PARAMETER;
        else if (!settings_.attached || unplugged_ || description != settings_.description)
            st = FT_DEVICE_NOT_FOUND;
        else if (channel_.open || held_elsewhere_)
            st = FT_DEVICE_NOT_OPENED;
    }
    if (st == FT_OK) {
        // A fresh Channel drops the queued bytes and settings of an earlier session. The handle is
        // the address of channel_, which gate() compares on later calls.
        channel_ = Channel{};
        channel_.open = true;
        if (handle) *handle = &channel_;
    }
    record("FT_OpenEx", st, {description, num(flags)});
    return st;
}

FT_STATUS Device::close(FT_HANDLE handle) {
    FT_STATUS st = gate("FT_Close", handle);
    if (st == FT_OK) channel_ = Channel{};
    record("FT_Close", st, {});
    return st;
}

FT_STATUS Device::write(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD written) {
    FT_STATUS st = gate("FT_Write", handle);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    if (written) *written = st == FT_OK ? count : 0;
    // The write that reaches the count still succeeds and its bytes still go out: with 3, the
    // third returns FT_OK and the fourth is refused. 0 turns this off.
    if (st == FT_OK && settings_.unplug_after_writes && ++writes_out_ == settings_.unplug_after_writes)
        unplugged_ = true;
    // Recorded before the clock moves, so the entry carries the time at which the write began.
    if (transcript_.recording())
        record("FT_Write", st, {num(count), num(st == FT_OK ? count : 0)},
               std::vector<uint8_t>(bytes, bytes + (bytes ? count : 0)));
    if (st != FT_OK) return st;
    bytes_out_ += count;
    // The write returns once the bytes have crossed the bus.
    if (settings_.link.on) now_us_ += transfer_us(count, settings_.link);
    // The MCU hears the FIFO only while the channel is in synchronous FIFO mode.
    if (channel_.bit_mode == FT_BITMODE_SYNC_FIFO) {
        replies_.clear();
        mcu_->receive(bytes, count, now_us_, replies_);
        for (Reply& r : replies_) {
            if (settings_.link.on)
                channel_.stream(r.t_us, std::move(r.bytes), settings_.link);
            else
                channel_.deliver(r.t_us, std::move(r.bytes));
        }
    }
    return st;
}

FT_STATUS Device::read(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD returned) {
    uint64_t start = now_us_;
    // gate() has yet to count this call, so its number is one above the count so far; read_limits
    // is keyed by that number.
    uint32_t k = calls_["FT_Read"] + 1;
    FT_STATUS st = gate("FT_Read", handle);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    if (st == FT_OK) {
        auto limit = settings_.read_limits.find(k);
        // The limit shortens the request itself, so a read cut to 10 of 64 bytes is complete with
        // 10 and does not wait for the time-out.
        uint32_t want = limit == settings_.read_limits.end() ? count : std::min<uint32_t>(count, limit->second);
        uint64_t deadline = channel_.read_timeout_ms ? start + uint64_t(channel_.read_timeout_ms) * 1000 : UINT64_MAX;
        uint64_t last = start;
        got = channel_.take(out, want, deadline, last);
        // A read that could not be served waits out its time-out; with no
        // time-out set it returns at once rather than hang the simulation.
        bool complete = got == want;
        // Started at 5000 with a 100 ms time-out, a short read ends at 105000. A complete one ends
        // when its last byte arrived, or at 5000 if all were already there.
        now_us_ = complete || deadline == UINT64_MAX ? last : deadline;
        bytes_in_ += got;
    }
    if (returned) *returned = got;
    if (transcript_.recording())
        record("FT_Read", st, {num(count), num(got)}, std::vector<uint8_t>(out, out + got), start);
    return st;
}

FT_STATUS Device::set_bit_mode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
    FT_STATUS st = gate("FT_SetBitMode", handle);
    // With any mode but FT_BITMODE_SYNC_FIFO, write() keeps its bytes from the MCU. The mask is
    // only recorded.
    if (st == FT_OK) channel_.bit_mode = mode;
    record("FT_SetBitMode", st, {hex_arg(mask), hex_arg(mode)});
    return st;
}

FT_STATUS Device::set_usb_parameters(FT_HANDLE handle, ULONG in, ULONG out) {
    FT_STATUS st = gate("FT_SetUSBParameters", handle);
    if (st == FT_OK) {
        channel_.in_transfer = in;
        channel_.out_transfer = out;
    }
    record("FT_SetUSBParameters", st, {num(in), num(out)});
    return st;
}

FT_STATUS Device::set_flow_control(FT_HANDLE handle, USHORT flow, UCHAR xon, UCHAR xoff) {
    FT_STATUS st = gate("FT_SetFlowControl", handle);
    if (st == FT_OK) channel_.flow = flow;
    record("FT_SetFlowControl", st, {hex_arg(flow), num(xon), num(xoff)});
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
    record("FT_SetChars", st, {num(event), num(event_on), num(error), num(error_on)});
    return st;
}

FT_STATUS Device::set_timeouts(FT_HANDLE handle, ULONG read_ms, ULONG write_ms) {
    FT_STATUS st = gate("FT_SetTimeouts", handle);
    if (st == FT_OK) {
        channel_.read_timeout_ms = read_ms;
        channel_.write_timeout_ms = write_ms;
    }
    record("FT_SetTimeouts", st, {num(read_ms), num(write_ms)});
    return st;
}

FT_STATUS Device::set_latency_timer(FT_HANDLE handle, UCHAR ms) {
    FT_STATUS st = gate("FT_SetLatencyTimer", handle);
    if (st == FT_OK) channel_.latency_ms = ms;
    record("FT_SetLatencyTimer", st, {num(ms)});
    return st;
}

FT_STATUS Device::purge(FT_HANDLE handle, ULONG mask) {
    FT_STATUS st = gate("FT_Purge", handle);
    // A mask without FT_PURGE_RX changes no queue and is only recorded.
    if (st == FT_OK && (mask & FT_PURGE_RX)) channel_.purge_rx(now_us_);
    record("FT_Purge", st, {num(mask)});
    return st;
}

FT_STATUS Device::get_queue_status(FT_HANDLE handle, DWORD* waiting) {
    FT_STATUS st = gate("FT_GetQueueStatus", handle);
    uint32_t n = st == FT_OK ? channel_.waiting(now_us_) : 0;
    // On failure the caller's variable keeps its value, while the record shows 0.
    if (waiting && st == FT_OK) *waiting = n;
    record("FT_GetQueueStatus", st, {num(n)});
    return st;
}

void Device::sleep(uint32_t us) {
    // Sleeping bypasses gate(), so no handle is checked and no scripted fault applies, but it is
    // counted here so that signals and pauses can hit it.
    raise_signals("sleep_us", ++calls_["sleep_us"]);
    // Recorded before the clock advances, to stamp the start of the sleep; -1 fills the status, as
    // sleeping returns none.
    record("sleep_us", -1, {num(us)});
    now_us_ += us;
}

}  // namespace sim
