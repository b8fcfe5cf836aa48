// The D2XX calls as the hardware programs make them: each goes on to the
// transport's call of the same name (platform/hardware/transport.h), and
// while a trace is written it is recorded with what it was given and what
// it answered; the call itself is the same either way.
#include <algorithm>

#include "platform/d2xx.h"
#include "platform/hardware/trace_writer.h"
#include "platform/hardware/transport.h"
#include "platform/trace/calls.h"

// The transport's calls, as the linker's --wrap names them here.
extern "C" {
// decltype gives each declaration the exact type of the public call, calling convention included,
// so it cannot drift from platform/d2xx.h.
decltype(FT_OpenEx) __real_FT_OpenEx;
decltype(FT_Close) __real_FT_Close;
decltype(FT_Read) __real_FT_Read;
decltype(FT_Write) __real_FT_Write;
decltype(FT_SetBitMode) __real_FT_SetBitMode;
decltype(FT_SetUSBParameters) __real_FT_SetUSBParameters;
decltype(FT_SetFlowControl) __real_FT_SetFlowControl;
decltype(FT_SetChars) __real_FT_SetChars;
decltype(FT_SetTimeouts) __real_FT_SetTimeouts;
decltype(FT_SetLatencyTimer) __real_FT_SetLatencyTimer;
decltype(FT_Purge) __real_FT_Purge;
decltype(FT_GetQueueStatus) __real_FT_GetQueueStatus;
}

namespace {

// Runs the operation; while tracing, records it with the call that `describe`
// builds once it has returned.
template <class Operation, class Describe>
FT_STATUS traced(Operation operation, Describe describe) {
    // Untraced, the operation runs alone and `describe` is never called, so no record is built.
    if (!trace::tracing()) return operation();
    // Made before the operation: the constructor first records a signal that has not been noted
    // yet, then takes the start time.
    trace::Span span;
    const FT_STATUS status = operation();
    // Counts and buffers hold their answers only after the operation, so the record is built here,
    // from the same pointers the caller passed. The status goes into the record and back to the
    // caller unchanged.
    span.end(describe(status), status);
    return status;
}

// A null count pointer is recorded as 0 instead of being read.
DWORD count_of(LPDWORD count) { return count ? *count : 0; }

}  // namespace

extern "C" {

FT_STATUS FT_API __wrap_FT_OpenEx(PVOID pArg1, DWORD Flags, FT_HANDLE* pHandle) {
    // The station check sits inside the traced operation, so a refused open is recorded too, with
    // FT_DEVICE_NOT_FOUND; the transport is then not called and *pHandle stays as it was.
    return traced([&] { return transport_may_open() ? __real_FT_OpenEx(pArg1, Flags, pHandle) : FT_DEVICE_NOT_FOUND; },
                  [&](FT_STATUS) { return trace::open_call(pArg1, Flags); });
}

FT_STATUS FT_API __wrap_FT_Close(FT_HANDLE ftHandle) {
    // The handle goes to the transport only; neither this record nor the others are given it.
    return traced([&] { return __real_FT_Close(ftHandle); }, [&](FT_STATUS) { return trace::close_call(); });
}

FT_STATUS FT_API __wrap_FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead, LPDWORD lpBytesReturned) {
    return traced([&] { return __real_FT_Read(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned); },
                  [&](FT_STATUS) {
                      // Capped at the bytes asked for, so the record never counts more of lpBuffer
                      // than the request covers: 4 asked and 6 reported give 4. A failed read is
                      // recorded with whatever its count then holds, which is 0 from ftdi_recv if
                      // the call left it alone.
                      return trace::read_call(dwBytesToRead, std::min(count_of(lpBytesReturned), dwBytesToRead),
                                              lpBuffer);
                  });
}

FT_STATUS FT_API __wrap_FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite, LPDWORD lpBytesWritten) {
    // Both counts are kept, so a short write shows: for kelvask's command, 3 asked beside the
    // number the transport says it took.
    return traced([&] { return __real_FT_Write(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten); },
                  [&](FT_STATUS) { return trace::write_call(dwBytesToWrite, count_of(lpBytesWritten), lpBuffer); });
}

FT_STATUS FT_API __wrap_FT_SetBitMode(FT_HANDLE ftHandle, UCHAR ucMask, UCHAR ucEnable) {
    // The call in ftdi_open is recorded with mask 0xFF and mode 0x40.
    return traced([&] { return __real_FT_SetBitMode(ftHandle, ucMask, ucEnable); },
                  [&](FT_STATUS) { return trace::bit_mode_call(ucMask, ucEnable); });
}

FT_STATUS FT_API __wrap_FT_SetUSBParameters(FT_HANDLE ftHandle, ULONG ulInTransferSize, ULONG ulOutTransferSize) {
    return traced([&] { return __real_FT_SetUSBParameters(ftHandle, ulInTransferSize, ulOutTransferSize); },
                  [&](FT_STATUS) { return trace::usb_parameters_call(ulInTransferSize, ulOutTransferSize); });
}

FT_STATUS FT_API __wrap_FT_SetFlowControl(FT_HANDLE ftHandle, USHORT FlowControl, UCHAR XonChar, UCHAR XoffChar) {
    return traced([&] { return __real_FT_SetFlowControl(ftHandle, FlowControl, XonChar, XoffChar); },
                  [&](FT_STATUS) { return trace::flow_control_call(FlowControl, XonChar, XoffChar); });
}

FT_STATUS FT_API __wrap_FT_SetChars(FT_HANDLE ftHandle, UCHAR EventChar, UCHAR EventCharEnabled, UCHAR ErrorChar,
                                    UCHAR ErrorCharEnabled) {
    return traced(
        [&] { return __real_FT_SetChars(ftHandle, EventChar, EventCharEnabled, ErrorChar, ErrorCharEnabled); },
        [&](FT_STATUS) { return trace::chars_call(EventChar, EventCharEnabled, ErrorChar, ErrorCharEnabled); });
}

FT_STATUS FT_API __wrap_FT_SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout) {
    return traced([&] { return __real_FT_SetTimeouts(ftHandle, ReadTimeout, WriteTimeout); },
                  [&](FT_STATUS) { return trace::timeouts_call(ReadTimeout, WriteTimeout); });
}

FT_STATUS FT_API __wrap_FT_SetLatencyTimer(FT_HANDLE ftHandle, UCHAR ucLatency) {
    return traced([&] { return __real_FT_SetLatencyTimer(ftHandle, ucLatency); },
                  [&](FT_STATUS) { return trace::latency_call(ucLatency); });
}

FT_STATUS FT_API __wrap_FT_Purge(FT_HANDLE ftHandle, ULONG Mask) {
    // ftdi_flush passes both bits, so its record holds mask 3.
    return traced([&] { return __real_FT_Purge(ftHandle, Mask); }, [&](FT_STATUS) { return trace::purge_call(Mask); });
}

FT_STATUS FT_API __wrap_FT_GetQueueStatus(FT_HANDLE ftHandle, DWORD* dwRxBytes) {
    // Like the simulator's, the record holds 0 for a count a failed call did not give.
    return traced(
        [&] { return __real_FT_GetQueueStatus(ftHandle, dwRxBytes); },
        [&](FT_STATUS status) { return trace::queue_status_call(status == FT_OK ? count_of(dwRxBytes) : 0); });
}

}  // extern "C"
