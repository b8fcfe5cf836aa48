#include "zarvik/spi.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "link/mcu_commands.h"
#include "zarvik/channel.h"

void Spi_Command(const uint8_t* command, uint8_t* reply, uint32_t count) {
    std::vector<uint8_t> frame(count + kSpiFrameHeader, 0x00);
    std::vector<uint8_t> received(count + kSpiFrameHeader, 0x00);
    frame[0] = kSpiFrame1;
    frame[1] = kSpiFrame2;
    frame[2] = static_cast<uint8_t>(count >> 8);
    frame[3] = static_cast<uint8_t>(count);
    std::memcpy(frame.data() + kSpiFrameHeader, command, count);

    // A silent MCU is asked again until it answers or the user interrupts.
    for (;;) {
        stop_if_interrupted();
        ftStatus = FT_Write(ftHandle, frame.data(), static_cast<DWORD>(frame.size()), &BytesWritten);
        if (ftStatus != FT_OK) {
            std::puts("FT_Write() did not succeed!");
            RunFailed = true;
            break;
        }
        ftStatus = FT_Read(ftHandle, received.data(), count, &BytesReceived);
        if (ftStatus != FT_OK) {
            std::puts("FT_Read() did not succeed!");
            RunFailed = true;
            break;
        }
        if (BytesReceived == count) break;
        if (BytesReceived > 0) {
            std::puts("Not all bytes received!");
            RunFailed = true;
            break;
        }
        std::puts("No bytes received, retrying...");
    }
    if (reply) std::memcpy(reply, received.data(), count);
}
