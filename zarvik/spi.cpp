#include "zarvik/spi.h"

#include <cstdio>
#include <cstring>

#include "link/mcu_commands.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/state.h"

namespace {

// A failed write or read means the device is gone or the link broken: every
// later answer would read as zeros, so the run ends at once. A transfer that
// a signal cut short is the interrupt's, not the link's.
[[noreturn]] void transport_failed(const char* line) {
    stop_if_interrupted();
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

void report_short_answers() {
    if (spi_short_answers == 0) return;
    std::fprintf(stderr, "%u SPI answer%s came short (\"Not all bytes received!\"): the run failed\n",
                 unsigned(spi_short_answers), spi_short_answers == 1 ? "" : "s");
}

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

void spi_write(const uint8_t* frames, size_t bytes, uint32_t answers) {
    ftStatus = FT_Write(ftHandle, const_cast<uint8_t*>(frames), static_cast<DWORD>(bytes), &BytesWritten);
    if (ftStatus != FT_OK) transport_failed("FT_Write() did not succeed!");
    spi_owed += answers;
}

uint32_t spi_read(uint8_t* reply, uint32_t count) {
    ftStatus = FT_Read(ftHandle, reply, count, &BytesReceived);
    if (ftStatus != FT_OK) transport_failed("FT_Read() did not succeed!");
    spi_owed -= BytesReceived;
    return BytesReceived;
}

void spi_exchange(size_t frame_bytes, uint8_t* reply, uint32_t count) {
    // The answer goes straight to the caller's area.
    uint8_t* area = reply;
    if (!area) {
        if (spi_discarded.size() < count) spi_discarded.resize(count);
        area = spi_discarded.data();
    }
    stop_if_out_of_step();
    const uint64_t owed_before = spi_owed;
    // A silent MCU is asked again until it answers or the user interrupts.
    uint32_t arrived = 0;
    for (;;) {
        stop_if_interrupted();
        spi_write(spi_frame.data(), frame_bytes, count);
        arrived = spi_read(area, count);
        if (arrived == count) break;
        if (arrived > 0) {
            std::puts("Not all bytes received!");
            run_failed = true;
            ++spi_short_answers;
            break;
        }
        std::puts("No bytes received, retrying...");
    }
    // Bytes that never arrived read as 0x00.
    if (reply) std::memset(reply + arrived, 0x00, count - arrived);
    if (spi_owed > owed_before) collect_owed();
    // More bytes came than this transaction's frames were owed: answers to
    // earlier frames took the place of its own.
    if (spi_owed < owed_before) out_of_step();
    stop_if_out_of_step();
}
