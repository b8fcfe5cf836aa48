// The D2XX operations over a USB bus: argument checks, the handle registry
// and D2XX's status values. The FT_* entry points forward here.
#pragma once

#include "platform/d2xx.h"
#include "platform/usb/handle_registry.h"
#include "platform/usb/usb_bus.h"

namespace usb {

class Backend {
public:
    explicit Backend(Bus& bus);

    FT_STATUS open_ex(PVOID arg, DWORD flags, FT_HANDLE* handle);
    FT_STATUS close(FT_HANDLE handle);
    FT_STATUS read(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD got);
    FT_STATUS write(FT_HANDLE handle, LPVOID buffer, DWORD count, LPDWORD sent);
    FT_STATUS set_bit_mode(FT_HANDLE handle, UCHAR mask, UCHAR mode);
    FT_STATUS set_usb_parameters(FT_HANDLE handle, ULONG in, ULONG out);
    FT_STATUS set_flow_control(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff);
    FT_STATUS set_chars(FT_HANDLE handle, UCHAR event, UCHAR event_enabled, UCHAR error, UCHAR error_enabled);
    FT_STATUS set_timeouts(FT_HANDLE handle, ULONG read_ms, ULONG write_ms);
    FT_STATUS set_latency_timer(FT_HANDLE handle, UCHAR ms);
    FT_STATUS purge(FT_HANDLE handle, ULONG mask);
    FT_STATUS get_queue_status(FT_HANDLE handle, DWORD* waiting);

private:
    // Runs `operation` on the handle's channel; FT_INVALID_HANDLE if it is not open.
    template <class Operation>
    FT_STATUS on_open(FT_HANDLE handle, Operation operation);

    Bus& bus_;
    HandleRegistry open_;
};

}  // namespace usb
