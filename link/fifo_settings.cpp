/*
 * Gives an opened channel its transfer sizes, flow control, special characters, time-outs and
 * latency, then purges it.
 */
#include "link/fifo_settings.h"

namespace {
constexpr ULONG kTransferSize = 65536;
}

FT_STATUS set_fifo_parameters(FT_HANDLE handle, ULONG read_timeout_ms, UCHAR latency_ms) {
    FT_STATUS status = FT_SetUSBParameters(handle, kTransferSize, kTransferSize);
    status |= FT_SetFlowControl(handle, FT_FLOW_RTS_CTS, 0, 0);
    status |= FT_SetChars(handle, 0, 0, 0, 0);
    status |= FT_SetTimeouts(handle, read_timeout_ms, 0);
    status |= FT_SetLatencyTimer(handle, latency_ms);
    status |= FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
    // Nonzero tells only that something failed: 4 | 2 gives 6, which is itself another status.
    return status;
}
