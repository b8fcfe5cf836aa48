// The D2XX entry points of the production programs, on this machine's USB
// bus. While a trace is written, each call is recorded with what it was
// given and what it answered; the call itself is the same either way.
#include <algorithm>

#include "platform/d2xx.h"
#include "platform/trace/calls.h"
#include "platform/usb/backend.h"
#include "platform/usb/libusb_bus.h"
#include "platform/hardware/trace_writer.h"

namespace {

usb::Backend& backend() {
    // The bus is made first, so it is destroyed after the channels still open at exit.
    static usb::Backend instance(usb::system_bus());
    return instance;
}

// Runs the operation; while tracing, records it with the call that `describe`
// builds once it has returned.
template <class Operation, class Describe>
FT_STATUS traced(Operation operation, Describe describe) {
    if (!trace::tracing()) return operation();
    trace::Span span;
    const FT_STATUS status = operation();
    span.end(describe(status), status);
    return status;
}

DWORD count_of(LPDWORD count) { return count ? *count : 0; }

}  // namespace

extern "C" {

FT_STATUS FT_API FT_OpenEx(PVOID pArg1, DWORD Flags, FT_HANDLE* pHandle) {
    return traced([&] { return backend().open_ex(pArg1, Flags, pHandle); },
                  [&](FT_STATUS) { return trace::open_call(pArg1, Flags); });
}

FT_STATUS FT_API FT_Close(FT_HANDLE ftHandle) {
    return traced([&] { return backend().close(ftHandle); }, [&](FT_STATUS) { return trace::close_call(); });
}

FT_STATUS FT_API FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead, LPDWORD lpBytesReturned) {
    return traced([&] { return backend().read(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned); },
                  [&](FT_STATUS) {
                      return trace::read_call(dwBytesToRead, std::min(count_of(lpBytesReturned), dwBytesToRead),
                                              lpBuffer);
                  });
}

FT_STATUS FT_API FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite, LPDWORD lpBytesWritten) {
    return traced([&] { return backend().write(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten); },
                  [&](FT_STATUS) { return trace::write_call(dwBytesToWrite, count_of(lpBytesWritten), lpBuffer); });
}

FT_STATUS FT_API FT_SetBitMode(FT_HANDLE ftHandle, UCHAR ucMask, UCHAR ucEnable) {
    return traced([&] { return backend().set_bit_mode(ftHandle, ucMask, ucEnable); },
                  [&](FT_STATUS) { return trace::bit_mode_call(ucMask, ucEnable); });
}

FT_STATUS FT_API FT_SetUSBParameters(FT_HANDLE ftHandle, ULONG ulInTransferSize, ULONG ulOutTransferSize) {
    return traced([&] { return backend().set_usb_parameters(ftHandle, ulInTransferSize, ulOutTransferSize); },
                  [&](FT_STATUS) { return trace::usb_parameters_call(ulInTransferSize, ulOutTransferSize); });
}

FT_STATUS FT_API FT_SetFlowControl(FT_HANDLE ftHandle, USHORT FlowControl, UCHAR XonChar, UCHAR XoffChar) {
    return traced([&] { return backend().set_flow_control(ftHandle, FlowControl, XonChar, XoffChar); },
                  [&](FT_STATUS) { return trace::flow_control_call(FlowControl, XonChar, XoffChar); });
}

FT_STATUS FT_API FT_SetChars(FT_HANDLE ftHandle, UCHAR EventChar, UCHAR EventCharEnabled, UCHAR ErrorChar,
                             UCHAR ErrorCharEnabled) {
    return traced(
        [&] { return backend().set_chars(ftHandle, EventChar, EventCharEnabled, ErrorChar, ErrorCharEnabled); },
        [&](FT_STATUS) { return trace::chars_call(EventChar, EventCharEnabled, ErrorChar, ErrorCharEnabled); });
}

FT_STATUS FT_API FT_SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout) {
    return traced([&] { return backend().set_timeouts(ftHandle, ReadTimeout, WriteTimeout); },
                  [&](FT_STATUS) { return trace::timeouts_call(ReadTimeout, WriteTimeout); });
}

FT_STATUS FT_API FT_SetLatencyTimer(FT_HANDLE ftHandle, UCHAR ucLatency) {
    return traced([&] { return backend().set_latency_timer(ftHandle, ucLatency); },
                  [&](FT_STATUS) { return trace::latency_call(ucLatency); });
}

FT_STATUS FT_API FT_Purge(FT_HANDLE ftHandle, ULONG Mask) {
    return traced([&] { return backend().purge(ftHandle, Mask); }, [&](FT_STATUS) { return trace::purge_call(Mask); });
}

FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE ftHandle, DWORD* dwRxBytes) {
    // Like the simulator's, the record holds 0 for a count a failed call did not give.
    return traced(
        [&] { return backend().get_queue_status(ftHandle, dwRxBytes); },
        [&](FT_STATUS status) { return trace::queue_status_call(status == FT_OK ? count_of(dwRxBytes) : 0); });
}

}  // extern "C"
