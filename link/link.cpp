#include "link/link.h"

#include <cstdio>
#include <cstdlib>

#include "link/channel_close.h"
#include "link/fifo_settings.h"
#include "link/mcu_commands.h"
#if !LINK_WINDOWS
#include "platform/interrupt.h"
#endif

FT_HANDLE ftHandle = nullptr;

namespace {
constexpr ULONG kReadTimeoutMs = 1000;
constexpr UCHAR kLatencyMs = 16;

// A failure that a signal caused ends with the signal's status. The Windows
// build has no signal record: Ctrl-C there ends the process.
int exit_status(int status) {
#if LINK_WINDOWS
    return status;
#else
    return interrupt_status(status);
#endif
}

bool interrupted() {
#if LINK_WINDOWS
    return false;
#else
    return Interrupted != 0;
#endif
}
}  // namespace

void ftdi_fatal(const char* message) {
    std::puts(message);
    reset_and_close(ftHandle);
    std::exit(exit_status(1));
}

void ftdi_stop_if_interrupted() {
    if (!interrupted()) return;
    std::fputs("Interrupted\n", stderr);
    if (ftHandle) reset_and_close(ftHandle);
    std::exit(exit_status(1));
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
    const CloseStatus closed = reset_and_close(ftHandle);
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
