#include "zarvik/spi.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "link/mcu_commands.h"
#include "zarvik/channel.h"

void Spi_Command(const uint8_t* command, uint8_t* reply, uint32_t count) {
    // Kept between calls: every page read or written passes through here.
    static std::vector<uint8_t> frame, discarded;
    frame.resize(count + kSpiFrameHeader);
    frame[0] = kSpiFrame1;
    frame[1] = kSpiFrame2;
    frame[2] = static_cast<uint8_t>(count >> 8);
    frame[3] = static_cast<uint8_t>(count);
    std::memcpy(frame.data() + kSpiFrameHeader, command, count);

    // The answer goes straight to the caller; bytes that never arrive read as 0x00.
    if (!reply) {
        discarded.resize(count);
        reply = discarded.data();
    }
    std::memset(reply, 0x00, count);

    // A silent MCU is asked again until it answers or the user interrupts.
    for (;;) {
        stop_if_interrupted();
        ftStatus = FT_Write(ftHandle, frame.data(), static_cast<DWORD>(frame.size()), &BytesWritten);
        if (ftStatus != FT_OK) {
            std::puts("FT_Write() did not succeed!");
            RunFailed = true;
            return;
        }
        ftStatus = FT_Read(ftHandle, reply, count, &BytesReceived);
        if (ftStatus != FT_OK) {
            std::puts("FT_Read() did not succeed!");
            RunFailed = true;
            return;
        }
        if (BytesReceived == count) return;
        if (BytesReceived > 0) {
            std::puts("Not all bytes received!");
            RunFailed = true;
            return;
        }
        std::puts("No bytes received, retrying...");
    }
}
