// The whole simulated device: FT2232H channel A, the MCU, the headstage
// flash, a virtual clock and the transcript. Each D2XX operation and the
// sleep have a method here; sim/d2xx_entry.cpp routes the C entry points
// to the current device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d2xx.h"
#include "platform/receive_queue.h"
#include "sim/channel.h"
#include "sim/flash_chip.h"
#include "sim/mcu.h"
#include "sim/settings.h"
#include "sim/transcript.h"

namespace sim {

struct FlashState {
    FlashArray image;  // empty: a new chip, erased but for the identity page
    uint8_t status = 0;
    uint8_t function = 0;
    bool known = false;                         // status and function are valid (else the chip's power-on values)
    std::shared_ptr<RegisterKeeper> registers;  // where they go as they change; null: nowhere
};

class Device {
public:
    explicit Device(Settings settings, FlashState flash = {});

    FT_STATUS open_ex(PVOID arg, DWORD flags, FT_HANDLE* handle);
    FT_STATUS close(FT_HANDLE handle);
    FT_STATUS read(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD returned);
    FT_STATUS write(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD written);
    FT_STATUS set_bit_mode(FT_HANDLE handle, UCHAR mask, UCHAR mode);
    FT_STATUS set_usb_parameters(FT_HANDLE handle, ULONG in, ULONG out);
    FT_STATUS set_flow_control(FT_HANDLE handle, USHORT flow, UCHAR xon, UCHAR xoff);
    FT_STATUS set_chars(FT_HANDLE handle, UCHAR event, UCHAR event_on, UCHAR error, UCHAR error_on);
    FT_STATUS set_timeouts(FT_HANDLE handle, ULONG read_ms, ULONG write_ms);
    FT_STATUS set_latency_timer(FT_HANDLE handle, UCHAR ms);
    FT_STATUS purge(FT_HANDLE handle, ULONG mask);
    FT_STATUS get_queue_status(FT_HANDLE handle, DWORD* waiting);
    void sleep(uint32_t us);

    uint64_t now_us() const { return now_us_; }
    const Channel& channel() const { return channel_; }
    const Transcript& transcript() const { return transcript_; }
    Transcript& transcript() { return transcript_; }
    // Bytes that crossed the USB link in each direction.
    uint64_t bytes_out() const { return bytes_out_; }
    uint64_t bytes_in() const { return bytes_in_; }
    FlashChip& flash() { return *flash_; }
    const FlashChip& flash() const { return *flash_; }
    const Mcu& mcu() const { return *mcu_; }
    // The run's last two D2XX calls were the bit-mode reset and the close:
    // kept also when the transcript is off.
    bool ended_with_reset_and_close() const { return reset_then_closed_; }

    // Another run holds the device, as another process holds a claimed USB
    // interface: every open fails.
    void held_elsewhere() { held_elsewhere_ = true; }

    // Lets a test play the MCU's part directly: bytes that reach the chip at time t.
    void inject_rx(uint64_t t_us, const std::vector<uint8_t>& bytes) { channel_.deliver(t_us, bytes); }

private:
    class Transfers;
    InPackets in_packets() const;
    // Counts the call, then answers the handle check and any injected fault;
    // a non-OK result means the call does nothing else.
    FT_STATUS gate(const std::string& op, FT_HANDLE handle, bool needs_handle = true);
    // Raises the signals and waits the pauses set for the k-th call of op.
    void raise_signals(const std::string& op, uint32_t k) const;
    void record(Call call, int64_t status, uint64_t t_us = UINT64_MAX);

    Settings settings_;
    uint64_t now_us_ = 0;
    Channel channel_;
    usb::ReceiveQueue received_;  // the host's, as the production backend keeps it
    Transcript transcript_;
    std::unique_ptr<FlashChip> flash_;
    std::unique_ptr<Mcu> mcu_;
    std::map<std::string, uint32_t> calls_;
    uint64_t bytes_out_ = 0, bytes_in_ = 0;
    std::vector<Reply> replies_;  // of the last write, kept for its memory
    uint32_t writes_out_ = 0;
    bool unplugged_ = false;
    bool held_elsewhere_ = false;
    bool last_was_reset_ = false, reset_then_closed_ = false;
};

// A new erased image for the configured chip, with model and serial number
// in the identity page where the chip is large enough to hold it.
FlashArray new_image(const ChipModel& chip, uint16_t model, uint16_t serial);
ChipModel configured_chip(const Settings& settings);
// The headstage flash of the configured chip in that state (an empty image:
// a new chip), busy from power-up as the settings say.
std::unique_ptr<FlashChip> make_flash(const Settings& settings, FlashState state);

}  // namespace sim
