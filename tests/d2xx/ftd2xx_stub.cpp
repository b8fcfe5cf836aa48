// A stand-in for FTDI's D2XX library with the twelve calls the programs
// make, for linking a D2XX build where the vendor's library is not
// installed. There is never a device: an open fails as with none attached,
// every other call as with a handle that is not open. Each call says on
// standard error that it was reached.
#include <cstdio>

#include "platform/d2xx.h"

namespace {
FT_STATUS reached(const char* call, FT_STATUS status) {
    std::fprintf(stderr, "ftd2xx stub: %s\n", call);
    return status;
}
}  // namespace

extern "C" {

FT_STATUS FT_API FT_OpenEx(PVOID, DWORD, FT_HANDLE*) { return reached("FT_OpenEx", FT_DEVICE_NOT_FOUND); }
FT_STATUS FT_API FT_Close(FT_HANDLE) { return reached("FT_Close", FT_INVALID_HANDLE); }
FT_STATUS FT_API FT_Read(FT_HANDLE, LPVOID, DWORD, LPDWORD) { return reached("FT_Read", FT_INVALID_HANDLE); }
FT_STATUS FT_API FT_Write(FT_HANDLE, LPVOID, DWORD, LPDWORD) { return reached("FT_Write", FT_INVALID_HANDLE); }
FT_STATUS FT_API FT_SetBitMode(FT_HANDLE, UCHAR, UCHAR) { return reached("FT_SetBitMode", FT_INVALID_HANDLE); }
FT_STATUS FT_API FT_SetUSBParameters(FT_HANDLE, ULONG, ULONG) {
    return reached("FT_SetUSBParameters", FT_INVALID_HANDLE);
}
FT_STATUS FT_API FT_SetFlowControl(FT_HANDLE, USHORT, UCHAR, UCHAR) {
    return reached("FT_SetFlowControl", FT_INVALID_HANDLE);
}
FT_STATUS FT_API FT_SetChars(FT_HANDLE, UCHAR, UCHAR, UCHAR, UCHAR) {
    return reached("FT_SetChars", FT_INVALID_HANDLE);
}
FT_STATUS FT_API FT_SetTimeouts(FT_HANDLE, ULONG, ULONG) { return reached("FT_SetTimeouts", FT_INVALID_HANDLE); }
FT_STATUS FT_API FT_SetLatencyTimer(FT_HANDLE, UCHAR) { return reached("FT_SetLatencyTimer", FT_INVALID_HANDLE); }
FT_STATUS FT_API FT_Purge(FT_HANDLE, ULONG) { return reached("FT_Purge", FT_INVALID_HANDLE); }
FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE, DWORD*) { return reached("FT_GetQueueStatus", FT_INVALID_HANDLE); }

}  // extern "C"
