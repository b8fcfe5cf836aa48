#include "zarvik/spi.h"

#include <cstdio>
#include <cstring>

#include "link/mcu_commands.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/state.h"

void Spi_Command(const uint8_t* command, uint8_t* reply, uint32_t count) {
    std::memcpy(frame_payload(0, count), command, count);
    spi_exchange(count + kSpiFrameHeader, reply, count);
}

void spi_send(const uint8_t* command, uint32_t count) { Spi_Command(command, nullptr, count); }

void send_opcode(uint8_t opcode) { spi_send(&opcode, 1); }

uint8_t* frame_payload(size_t offset, uint32_t count) {
    // The buffer only grows: a page after a status read finds its room as it was.
    if (spi_frame.size() < offset + kSpiFrameHeader + count) spi_frame.resize(offset + kSpiFrameHeader + count);
    uint8_t* frame = spi_frame.data() + offset;
    frame[0] = kSpiFrame1;
    frame[1] = kSpiFrame2;
    frame[2] = static_cast<uint8_t>(count >> 8);
    frame[3] = static_cast<uint8_t>(count);
    return frame + kSpiFrameHeader;
}

bool spi_write(const uint8_t* frames, size_t bytes) {
    ftStatus = FT_Write(ftHandle, const_cast<uint8_t*>(frames), static_cast<DWORD>(bytes), &BytesWritten);
    if (ftStatus == FT_OK) return true;
    std::puts("FT_Write() did not succeed!");
    run_failed = true;
    return false;
}

uint32_t spi_read(uint8_t* reply, uint32_t count) {
    ftStatus = FT_Read(ftHandle, reply, count, &BytesReceived);
    if (ftStatus == FT_OK) return BytesReceived;
    std::puts("FT_Read() did not succeed!");
    run_failed = true;
    return BytesReceived < count ? BytesReceived : count;
}

void spi_exchange(size_t frame_bytes, uint8_t* reply, uint32_t count) {
    // The answer goes straight to the caller's area.
    uint8_t* area = reply;
    if (!area) {
        if (spi_discarded.size() < count) spi_discarded.resize(count);
        area = spi_discarded.data();
    }
    // A silent MCU is asked again until it answers or the user interrupts.
    uint32_t arrived = 0;
    for (;;) {
        stop_if_interrupted();
        if (!spi_write(spi_frame.data(), frame_bytes)) break;
        arrived = spi_read(area, count);
        if (ftStatus != FT_OK || arrived == count) break;
        if (arrived > 0) {
            std::puts("Not all bytes received!");
            run_failed = true;
            break;
        }
        std::puts("No bytes received, retrying...");
    }
    // Bytes that never arrived read as 0x00.
    if (reply) std::memset(reply + arrived, 0x00, count - arrived);
}
