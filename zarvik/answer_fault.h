// Which fault left the answers of several frames, sent in one write, short
// for good: a frame that the MCU never answered (lost), or one it answered
// in part (short). Both leave bytes missing at the end of what came, as the
// answers after the faulty one take its place; what tells them apart is
// where the answers' undriven bytes (MISO reads 0xFF while the flash drives
// nothing: the opcode, an address, a program's data) fall among the status
// bytes a status read returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AnswerShape {
    uint32_t count;
    bool status;  // a status read: its first byte undriven, then the status register
};

// The bytes that came, in order: those in one area, then those in another.
struct Arrived {
    const uint8_t* front;
    uint32_t front_count;
    const uint8_t* rest;
    uint32_t count;  // in all
    uint8_t operator[](uint32_t i) const { return i < front_count ? front[i] : rest[i - front_count]; }
};

// Whether the bytes are the frames' answers, each whole: a frame lost or
// answered short earlier shifts what follows, even when later answers make
// up the count.
bool answers_fit(const std::vector<AnswerShape>& shapes, const Arrived& arrived);

enum class AnswerFault { Lost, Short };

struct FaultSeen {
    AnswerFault fault;
    size_t frame;  // the earliest frame it may have hit
};

// From the arrived bytes of frames of these shapes, in order (fewer than
// they owe in all). Lost only when a lost frame explains the bytes and no
// short one does; else short, which ends a run as failed, never as passed.
FaultSeen which_fault(const std::vector<AnswerShape>& shapes, const Arrived& arrived);
