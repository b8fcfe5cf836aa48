// The byte sequences the device's MCU understands on channel A.
#pragma once

#include <cstdint>

// Channel A of the device's FT2232H, as the USB description names it.
constexpr const char* kMcuDescription = "Quendrolvast MCU A";

// An MCU command is three bytes in one write: the opcode, then this tail.
constexpr uint8_t kCommandTail1 = 0xAA;
constexpr uint8_t kCommandTail2 = 0xC3;

enum McuOpcode : uint8_t {
    OP_NRF_DFU_ENTRY = 0x7F,          // nRF52 enters its DFU bootloader
    OP_NRF_DFU_ENTRY_WINDOWS = 0x7E,  // the same, as the Windows build sends it
    OP_HEADSTAGE_DFU_STAGE1 = 0xE8,   // first part of the headstage's DFU entry
    OP_HEADSTAGE_PROGRAM = 0x55,      // headstage enters its programming state, answers '%'
};

constexpr uint8_t kHeadstageProbe = 0x80;  // a headstage answers with 0x80 first
constexpr uint8_t kHeadstageReady = '%';   // first byte of the programming-state answer

// SPI pass-through frame: these two bytes, the payload length (high byte
// first), then the payload; the MCU answers with as many bytes.
constexpr uint8_t kSpiFrame1 = 0x59;
constexpr uint8_t kSpiFrame2 = 0xA6;
constexpr int kSpiFrameHeader = 4;
