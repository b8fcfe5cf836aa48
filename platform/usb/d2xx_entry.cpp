// The D2XX calls of the libusb transport, on this machine's USB bus; the
// programs reach them through the trace layer (platform/hardware).
#include "platform/d2xx.h"
#include "platform/hardware/transport.h"
#include "platform/usb/backend.h"
#include "platform/usb/libusb_bus.h"

namespace {

usb::Backend& backend() {
    // The bus is made first, so it is destroyed after the channels still open at exit.
    static usb::Backend instance(usb::system_bus());
    return instance;
}

}  // namespace

// The backend makes the choice among several stations itself (QUENDROLVAST_SERIAL).
bool transport_may_open() { return true; }

extern "C" {

FT_STATUS FT_API FT_OpenEx(PVOID pArg1, DWORD Flags, FT_HANDLE* pHandle) {
    return backend().open_ex(pArg1, Flags, pHandle);
}

FT_STATUS FT_API FT_Close(FT_HANDLE ftHandle) { return backend().close(ftHandle); }

FT_STATUS FT_API FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead, LPDWORD lpBytesReturned) {
    return backend().read(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned);
}

FT_STATUS FT_API FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite, LPDWORD lpBytesWritten) {
    return backend().write(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten);
}

FT_STATUS FT_API FT_SetBitMode(FT_HANDLE ftHandle, UCHAR ucMask, UCHAR ucEnable) {
    return backend().set_bit_mode(ftHandle, ucMask, ucEnable);
}

FT_STATUS FT_API FT_SetUSBParameters(FT_HANDLE ftHandle, ULONG ulInTransferSize, ULONG ulOutTransferSize) {
    return backend().set_usb_parameters(ftHandle, ulInTransferSize, ulOutTransferSize);
}

FT_STATUS FT_API FT_SetFlowControl(FT_HANDLE ftHandle, USHORT FlowControl, UCHAR XonChar, UCHAR XoffChar) {
    return backend().set_flow_control(ftHandle, FlowControl, XonChar, XoffChar);
}

FT_STATUS FT_API FT_SetChars(FT_HANDLE ftHandle, UCHAR EventChar, UCHAR EventCharEnabled, UCHAR ErrorChar,
                             UCHAR ErrorCharEnabled) {
    return backend().set_chars(ftHandle, EventChar, EventCharEnabled, ErrorChar, ErrorCharEnabled);
}

FT_STATUS FT_API FT_SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout) {
    return backend().set_timeouts(ftHandle, ReadTimeout, WriteTimeout);
}

FT_STATUS FT_API FT_SetLatencyTimer(FT_HANDLE ftHandle, UCHAR ucLatency) {
    return backend().set_latency_timer(ftHandle, ucLatency);
}

FT_STATUS FT_API FT_Purge(FT_HANDLE ftHandle, ULONG Mask) { return backend().purge(ftHandle, Mask); }

FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE ftHandle, DWORD* dwRxBytes) {
    return backend().get_queue_status(ftHandle, dwRxBytes);
}

}  // extern "C"
