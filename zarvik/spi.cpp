#include "zarvik/spi.h"

#include <cstdio>
#include <cstring>

#include "link/mcu_commands.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/state.h"

namespace {

// A failed write or read means the device is gone or the link broken: every
// later answer would read as zeros, so the run ends at once.
[[noreturn]] void transport_failed(const char* line) {
    std::puts(line);
    Closing_Sequence(1);
}

// Bytes that no transaction asked for: a late answer that came after its
// frame was given up. Every later reply would be the one before's.
[[noreturn]] void out_of_step() {
    std::fputs("An SPI answer came that no command asked for: the replies are out of step\n", stderr);
    Closing_Sequence(1);
}

// While answers are owed, bytes waiting between transactions are such answers.
void stop_if_out_of_step() {
    if (spi_owed == 0) return;
    DWORD waiting = 0;
    if (FT_GetQueueStatus(ftHandle, &waiting) != FT_OK || waiting != 0) out_of_step();
}

// After a retry or a short answer, the answers still owed are collected
// within one read time-out and dropped, so that none is taken for a later
// transaction's.
void collect_owed() {
    spi_discarded.resize(spi_owed);
    ftStatus = FT_Read(ftHandle, spi_discarded.data(), static_cast<DWORD>(spi_owed), &BytesReceived);
    if (ftStatus != FT_OK) transport_failed("FT_Read() did not succeed!");
    spi_owed -= BytesReceived;
}

}  // namespace

void Spi_Command(const uint8_t* command, uint8_t* reply, uint32_t count) {
    spi_frame.resize(count + kSpiFrameHeader);
    spi_frame[0] = kSpiFrame1;
    spi_frame[1] = kSpiFrame2;
    spi_frame[2] = static_cast<uint8_t>(count >> 8);
    spi_frame[3] = static_cast<uint8_t>(count);
    std::memcpy(spi_frame.data() + kSpiFrameHeader, command, count);

    // The answer goes straight to the caller; bytes that never arrive read as 0x00.
    if (!reply) {
        spi_discarded.resize(count);
        reply = spi_discarded.data();
    }
    std::memset(reply, 0x00, count);

    stop_if_out_of_step();
    const uint64_t owed_before = spi_owed;
    // A silent MCU is asked again until it answers or the user interrupts.
    for (;;) {
        stop_if_interrupted();
        ftStatus = FT_Write(ftHandle, spi_frame.data(), static_cast<DWORD>(spi_frame.size()), &BytesWritten);
        if (ftStatus != FT_OK) transport_failed("FT_Write() did not succeed!");
        spi_owed += count;
        ftStatus = FT_Read(ftHandle, reply, count, &BytesReceived);
        if (ftStatus != FT_OK) transport_failed("FT_Read() did not succeed!");
        spi_owed -= BytesReceived;
        if (BytesReceived == count) break;
        if (BytesReceived > 0) {
            std::puts("Not all bytes received!");
            run_failed = true;
            break;
        }
        std::puts("No bytes received, retrying...");
    }
    if (spi_owed > owed_before) collect_owed();
    // More bytes came than this transaction's frames were owed: answers to
    // earlier frames took the place of its own.
    if (spi_owed < owed_before) out_of_step();
    stop_if_out_of_step();
}

void spi_send(const uint8_t* command, uint32_t count) { Spi_Command(command, nullptr, count); }

void send_opcode(uint8_t opcode) { spi_send(&opcode, 1); }
