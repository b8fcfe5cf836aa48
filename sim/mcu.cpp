#include "sim/mcu.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {
// The MCU's bytes, restated apart from link/mcu_commands.h on purpose: the simulated MCU checks them.
constexpr uint8_t kProbe = 0x80;
// A frame is 59 A6, a two-byte length with the high byte first, then the payload.
constexpr uint8_t kFrameStart = 0x59, kFrameMagic = 0xA6;
// A command is its opcode followed by these two bytes, as in 55 AA C3.
constexpr uint8_t kCommandTail1 = 0xAA, kCommandTail2 = 0xC3;
constexpr uint8_t kProgrammingCommand = 0x55;

std::string byte_text(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", b);
    return text;
}
}  // namespace

Mcu::Mcu(const Settings& settings, FlashChip& flash, Transcript& transcript)
    : settings_(settings), flash_(flash), transcript_(transcript) {}

void Mcu::event(uint64_t t_us, std::vector<std::string> words) {
    if (!transcript_.recording()) return;
    Call c;
    c.t_us = t_us;
    c.op = "MCU";
    c.args = std::move(words);
    transcript_.add(std::move(c));
}

void Mcu::receive(const uint8_t* data, size_t count, uint64_t t_us, std::vector<Reply>& out) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = data[i];
        switch (state_) {
        case State::Idle:
            if (b == 0x00) break;  // padding between commands
            if (b == kProbe) {
                ++probes_;
                // The probe is counted before the test: with probe_from 3 the first two stay
                // silent and the third is answered.
                bool answers = probes_ >= settings_.probe_from && !settings_.probe_reply.empty();
                event(t_us, {"probe", answers ? "answered" : "silent"});
                if (answers) out.push_back({t_us, settings_.probe_reply});
            } else if (b == kFrameStart) {
                state_ = State::FrameMagic;
            } else {
                pending_.assign(1, b);
                state_ = State::Command;
            }
            break;
        case State::Command:
            pending_.push_back(b);
            // The mismatched byte is dropped with the opcode and not looked at again as a possible
            // start, so 55 80 does not count as a probe.
            if (pending_.size() == 2 && b != kCommandTail1) {
                event(t_us, {"garbage", byte_text(pending_[0]), byte_text(b)});
                state_ = State::Idle;
            } else if (pending_.size() == 3) {
                state_ = State::Idle;
                if (b == kCommandTail2)
                    command(pending_[0], t_us, out);
                else
                    event(t_us, {"garbage", byte_text(pending_[0]), byte_text(pending_[1]), byte_text(b)});
            }
            break;
        case State::FrameMagic:
            state_ = b == kFrameMagic ? State::LengthHigh : State::Idle;
            if (b != kFrameMagic) event(t_us, {"garbage", byte_text(kFrameStart), byte_text(b)});
            break;
        case State::LengthHigh:
            // Bytes 01 04 give 0x100 | 0x04 = 260.
            frame_length_ = uint32_t(b) << 8;
            state_ = State::LengthLow;
            break;
        case State::LengthLow:
            frame_length_ |= b;
            pending_.clear();
            pending_.reserve(frame_length_);
            state_ = State::Payload;
            // No payload byte will follow to complete an empty frame, so it is handled here.
            if (frame_length_ == 0) {
                frame(t_us, out);
                state_ = State::Idle;
            }
            break;
        case State::Payload: {
            // The payload is taken whole, as far as this write carries it.
            const size_t n = std::min(count - i, size_t{frame_length_} - pending_.size());
            pending_.insert(pending_.end(), data + i, data + i + n);
            i += n - 1;
            if (pending_.size() == frame_length_) {
                frame(t_us, out);
                state_ = State::Idle;
            }
            break;
        }
        }
    }
}

void Mcu::command(uint8_t opcode, uint64_t t_us, std::vector<Reply>& out) {
    event(t_us, {"command", byte_text(opcode)});
    if (opcode != kProgrammingCommand) return;
    // Each delay counts from the command, not from the previous chunk: 5 and 20 ms fall due at t +
    // 5000 and t + 20000 us.
    for (const ReplyChunk& chunk : settings_.prog_reply)
        out.push_back({t_us + uint64_t(chunk.delay_ms) * 1000, chunk.bytes});
}

// The flash sees the whole payload as one chip-select period; the MCU sends
// back what it clocked in, unless this frame is set to be answered short.
// With the timing model the MCU takes one frame at a time: its turnaround,
// then chip select low for the clocking, then the answer.
void Mcu::frame(uint64_t t_us, std::vector<Reply>& out) {
    ++frames_;
    uint64_t done = t_us + settings_.spi_turnaround_us;
    uint64_t cs_low = t_us, cs_high = t_us;
    if (settings_.link.on) {
        t_us = std::max(t_us, free_us_);
        done = free_us_ = t_us + frame_us(pending_.size(), settings_.spi_turnaround_us, settings_.link);
        cs_low = t_us + settings_.spi_turnaround_us;
        cs_high = done;
    }
    auto late = settings_.spi_late_ms.find(frames_);
    if (late != settings_.spi_late_ms.end()) {
        done += uint64_t(late->second) * 1000;
        event(t_us, {"spi", "late", std::to_string(late->second)});
    }
    auto limit = settings_.spi_answers.find(frames_);
    if (limit != settings_.spi_answers.end() && limit->second == 0) {
        event(t_us, {"spi", "silent"});
        return;
    }
    if (!pending_.empty()) {
        const auto span = spans_.try_emplace(pending_[0], Span{t_us, done}).first;
        span->second.last_us = done;
    }
    std::vector<uint8_t> miso = flash_.transact(pending_, cs_low, cs_high);
    if (limit != settings_.spi_answers.end() && limit->second < miso.size()) {
        event(t_us, {"spi", "short", std::to_string(limit->second)});
        miso.resize(limit->second);
    }
    auto split = settings_.spi_split_ms.find(frames_);
    if (split != settings_.spi_split_ms.end() && miso.size() > 1) {
        event(t_us, {"spi", "split", std::to_string(split->second)});
        const auto half = miso.begin() + static_cast<std::ptrdiff_t>(miso.size() / 2);
        out.push_back({done, std::vector<uint8_t>(miso.begin(), half)});
        out.push_back({done + uint64_t(split->second) * 1000, std::vector<uint8_t>(half, miso.end())});
        return;
    }
    out.push_back({done, std::move(miso)});
}

}  // namespace sim
