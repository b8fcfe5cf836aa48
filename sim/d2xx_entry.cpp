// The D2XX operations, sleep_us and now_us of the sim-linked programs. The device is
// built on first use from the directory that QUENDROLVAST_SIM names (or as
// the default device when it is unset) and saved back when the process ends;
// a run that finds the directory held by another saves nothing.
// Tests in process attach a device of their own instead.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/clock.h"
#include "platform/d2xx.h"
#include "platform/sleep.h"
#include "sim/current.h"
#include "sim/directory.h"

namespace sim {

namespace {
Device* attached = nullptr;
std::unique_ptr<Device> owned;
std::string directory;

void save_at_exit() {
    if (!owned || directory.empty()) return;
    try {
        save_device(directory, *owned);
    } catch (const std::exception& e) {
        // The run's own status would hide that what it left is incomplete.
        std::fprintf(stderr, "simulator: %s\n", e.what());
        std::fflush(nullptr);
        std::_Exit(70);
    }
}
}  // namespace

void attach(Device* device) { attached = device; }

Device& current() {
    if (attached) return *attached;
    if (!owned) {
        const char* dir = std::getenv(kDirectoryVariable);
        try {
            if (dir && *dir) {
                if (claim_directory(dir)) {
                    owned = load_device(dir);
                    directory = dir;
                } else {
                    std::fprintf(stderr, "simulator: another run holds the device in %s\n", dir);
                    owned = load_held_device(dir);
                }
            } else {
                owned = std::make_unique<Device>(Settings{});
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "simulator: %s\n", e.what());
            std::exit(70);
        }
        std::atexit(save_at_exit);
    }
    return *owned;
}

}  // namespace sim

using sim::current;

extern "C" {
FT_STATUS FT_API FT_OpenEx(PVOID pArg1, DWORD Flags, FT_HANDLE* pHandle) {
    return current().open_ex(pArg1, Flags, pHandle);
}
FT_STATUS FT_API FT_Close(FT_HANDLE h) { return current().close(h); }
FT_STATUS FT_API FT_Read(FT_HANDLE h, LPVOID b, DWORD n, LPDWORD got) { return current().read(h, b, n, got); }
FT_STATUS FT_API FT_Write(FT_HANDLE h, LPVOID b, DWORD n, LPDWORD put) { return current().write(h, b, n, put); }
FT_STATUS FT_API FT_SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) { return current().set_bit_mode(h, mask, mode); }
FT_STATUS FT_API FT_SetUSBParameters(FT_HANDLE h, ULONG in, ULONG out) {
    return current().set_usb_parameters(h, in, out);
}
FT_STATUS FT_API FT_SetFlowControl(FT_HANDLE h, USHORT flow, UCHAR xon, UCHAR xoff) {
    return current().set_flow_control(h, flow, xon, xoff);
}
FT_STATUS FT_API FT_SetChars(FT_HANDLE h, UCHAR ev, UCHAR ev_on, UCHAR er, UCHAR er_on) {
    return current().set_chars(h, ev, ev_on, er, er_on);
}
FT_STATUS FT_API FT_SetTimeouts(FT_HANDLE h, ULONG rd, ULONG wr) { return current().set_timeouts(h, rd, wr); }
FT_STATUS FT_API FT_SetLatencyTimer(FT_HANDLE h, UCHAR ms) { return current().set_latency_timer(h, ms); }
FT_STATUS FT_API FT_Purge(FT_HANDLE h, ULONG mask) { return current().purge(h, mask); }
FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE h, DWORD* n) { return current().get_queue_status(h, n); }
}

void sleep_us(uint32_t us) { current().sleep(us); }
uint64_t now_us() { return current().now_us(); }
