#include "zarvik/spi.h"

#include <cstdio>
#include <cstring>

#include "link/mcu_commands.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/state.h"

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

    // A silent MCU is asked again until it answers or the user interrupts.
    for (;;) {
        stop_if_interrupted();
        ftStatus = FT_Write(ftHandle, spi_frame.data(), static_cast<DWORD>(spi_frame.size()), &BytesWritten);
        if (ftStatus != FT_OK) {
            std::puts("FT_Write() did not succeed!");
            run_failed = true;
            return;
        }
        ftStatus = FT_Read(ftHandle, reply, count, &BytesReceived);
        if (ftStatus != FT_OK) {
            std::puts("FT_Read() did not succeed!");
            run_failed = true;
            return;
        }
        if (BytesReceived == count) return;
        if (BytesReceived > 0) {
            std::puts("Not all bytes received!");
            run_failed = true;
            return;
        }
        std::puts("No bytes received, retrying...");
    }
}

void spi_send(const uint8_t* command, uint32_t count) { Spi_Command(command, nullptr, count); }

void send_opcode(uint8_t opcode) { spi_send(&opcode, 1); }
