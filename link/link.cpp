#include "link/link.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "link/channel_close.h"
#include "link/fifo_settings.h"
#include "link/mcu_commands.h"
#include "platform/interrupt.h"

FT_HANDLE ftHandle = nullptr;

namespace {
constexpr ULONG kReadTimeoutMs = 1000;
constexpr UCHAR kLatencyMs = 16;

std::atomic<bool> end_taken{false};

// The bit-mode reset and the close at the end of a run. When the console
// handler has taken the end over (Windows, the console closing), the handle
// is left alone and the thread waits for the handler to end the process.
CloseStatus end_channel() {
    if (!ftdi_take_end()) ftdi_wait_for_end();
    return reset_and_close(ftHandle);
}
}  // namespace

bool ftdi_take_end() { return !end_taken.exchange(true); }

void ftdi_wait_for_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void ftdi_end_from_other_thread() { end_channel(); }

void ftdi_fatal(const char* message) {
    std::puts(message);
    end_channel();
    // A failure that a signal caused ends with the signal's status.
    std::exit(interrupt_status(1));
}

void ftdi_stop_if_interrupted() {
    if (!Interrupted) return;
    std::fputs("Interrupted\n", stderr);
    if (ftHandle) end_channel();
    std::exit(interrupt_status(1));
}

FT_STATUS ftdi_configure() { return set_fifo_parameters(ftHandle, kReadTimeoutMs, kLatencyMs); }

#if LINK_WINDOWS
void ftdi_open(const char* description) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("Opening interface: %s\n", description);
#else
void ftdi_open() {
    const char* description = kMcuDescription;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
#endif
    if (FT_OpenEx(const_cast<char*>(description), FT_OPEN_BY_DESCRIPTION, &ftHandle) != FT_OK) {
        std::puts("Can't open FT2232H device! ");
        ftHandle = nullptr;
        return;
    }
    if (FT_SetBitMode(ftHandle, 0xFF, FT_BITMODE_SYNC_FIFO) != FT_OK) std::puts("Can't set sync mode! ");
    if (ftdi_configure() != FT_OK) ftdi_fatal("setup failed");
    ftdi_stop_if_interrupted();
}

void ftdi_close() {
    const CloseStatus closed = end_channel();
    if (closed.reset != FT_OK || closed.close != FT_OK) std::puts("Can't close FT2232H device ");
    ftHandle = nullptr;
    ftdi_stop_if_interrupted();
}

void ftdi_flush() {
    ftdi_stop_if_interrupted();
    if (FT_Purge(ftHandle, FT_PURGE_RX | FT_PURGE_TX) != FT_OK) ftdi_fatal("Error: USB - Purge (FT_Purge) failed!");
}

void ftdi_send(const uint8_t* bytes, int32_t count) {
    ftdi_stop_if_interrupted();
#if LINK_WINDOWS
    std::printf("Sending: ");
    for (int32_t i = 0; i < count; ++i) std::printf("0x%02x ", bytes[i]);
    std::printf("\n");
#endif
    DWORD written = 0;
    if (FT_Write(ftHandle, const_cast<uint8_t*>(bytes), static_cast<DWORD>(count), &written) != FT_OK)
        ftdi_fatal("Error: USB - Write (FT_Write) failed!");
}

int32_t ftdi_recv(uint8_t* buffer, int32_t count) {
    ftdi_stop_if_interrupted();
    DWORD received = 0;
    if (FT_Read(ftHandle, buffer, static_cast<DWORD>(count), &received) != FT_OK)
        ftdi_fatal("Error: USB - Read (FT_Read) failed!");
    return static_cast<int32_t>(received);
}
