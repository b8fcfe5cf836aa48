#include "zarvik/mcu_channel.h"

#include <cstdio>
#include <cstdlib>

#include "link/channel_close.h"
#include "link/fifo_settings.h"
#include "link/mcu_commands.h"
#include "platform/interrupt.h"
#include "zarvik/progress.h"
#include "zarvik/state.h"

namespace {
constexpr ULONG kReadTimeoutMs = 100;
constexpr UCHAR kLatencyMs = 2;
}  // namespace

void open_channel() {
    ftStatus = FT_OpenEx(const_cast<char*>(kMcuDescription), FT_OPEN_BY_DESCRIPTION, &ftHandle);
    if (ftStatus != FT_OK) {
        std::puts("Can't open FT2232H device! ");
        std::exit(interrupt_status(1));
    }
    ftStatus = FT_SetBitMode(ftHandle, 0xFF, FT_BITMODE_SYNC_FIFO);
    if (ftStatus != FT_OK) {
        std::puts("Can't set sync mode! ");
        Closing_Sequence(1);
    }
    ftStatus = set_fifo_parameters(ftHandle, kReadTimeoutMs, kLatencyMs);
    if (ftStatus != FT_OK) {
        std::puts("Can't set USB parameters! ");
        Closing_Sequence(1);
    }
}

void Closing_Sequence(int status) {
    ftStatus = reset_and_close(ftHandle).close;
    // A run that a signal ended, also through a failure the signal caused,
    // ends with the signal's status.
    std::exit(interrupt_status(status));
}

const char* device_gone(FT_STATUS status) {
    struct Gone {
        FT_STATUS status;
        const char* name;
    };
    // What D2XX answers once the device has left the bus: a transfer that
    // failed, or a handle it no longer knows.
    static constexpr Gone gone[] = {
        {FT_INVALID_HANDLE, "FT_INVALID_HANDLE"},
        {FT_DEVICE_NOT_FOUND, "FT_DEVICE_NOT_FOUND"},
        {FT_DEVICE_NOT_OPENED, "FT_DEVICE_NOT_OPENED"},
        {FT_IO_ERROR, "FT_IO_ERROR"},
    };
    for (const Gone& g : gone)
        if (g.status == status) return g.name;
    return nullptr;
}

void stop_if_interrupted() {
    if (!Interrupted) return;
    progress_before_line();
    std::fputs("Interrupted\n", stderr);
    Closing_Sequence(1);
}
