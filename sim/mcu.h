// The device's MCU behind channel A: it parses the byte stream the host
// writes into three-byte commands (opcode, 0xAA, 0xC3), headstage probes
// (0x80) and SPI pass-through frames (0x59 0xA6, 16-bit length, payload),
// and answers them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/flash_chip.h"
#include "sim/settings.h"
#include "sim/transcript.h"

namespace sim {

struct Reply {
    uint64_t t_us;
    std::vector<uint8_t> bytes;
};

class Mcu {
public:
    Mcu(const Settings& settings, FlashChip& flash, Transcript& transcript);

    // Bytes the host wrote at time t; the answers they cause go to out.
    void receive(const uint8_t* data, size_t count, uint64_t t_us, std::vector<Reply>& out);

    uint32_t frames() const { return frames_; }
    // When the first frame that began with an opcode began, and the last one
    // ended, by opcode: where the time of a run went.
    struct Span {
        uint64_t first_us, last_us;
    };
    const std::map<uint8_t, Span>& opcode_spans() const { return spans_; }

private:
    enum class State { Idle, Command, FrameMagic, LengthHigh, LengthLow, Payload };

    void event(uint64_t t_us, std::vector<std::string> words);
    void command(uint8_t opcode, uint64_t t_us, std::vector<Reply>& out);
    void frame(uint64_t t_us, std::vector<Reply>& out);

    const Settings& settings_;
    FlashChip& flash_;
    Transcript& transcript_;
    State state_ = State::Idle;
    std::vector<uint8_t> pending_;  // the command or frame being assembled
    uint32_t frame_length_ = 0;
    uint32_t probes_ = 0, frames_ = 0;
    uint64_t free_us_ = 0;  // timing model: the MCU relays one frame at a time
    std::map<uint8_t, Span> spans_;
};

}  // namespace sim
