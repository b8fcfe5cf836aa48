// The D2XX operations, sleep_us, now_us and report_us of the sim-linked programs. The device is
// built on first use from the directory that QUENDROLVAST_SIM names, or from
// the station in it that the run takes (sim/stations.h), or as the default
// device when it is unset, and saved back when the process ends;
// a run that finds the directory held by another saves nothing. A directory
// whose settings name a trace to replay answers from that trace instead.
// Tests in process attach a device of their own instead.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/d2xx.h"
#include "platform/sleep.h"
#ifndef _WIN32
#include "platform/interrupt.h"
#endif
#include "sim/current.h"
#include "sim/directory.h"
#include "sim/replay.h"
#include "sim/stations.h"

namespace sim {

namespace {
Device* attached = nullptr;
std::unique_ptr<Device> owned;
std::unique_ptr<Replay> replaying;
std::string directory;
bool loaded = false;

void save_at_exit() {
    try {
        if (replaying) replaying->finish();
        if (owned && !directory.empty()) save_device(directory, *owned);
    } catch (const std::exception& e) {
        // The run's own status would hide that what it left is incomplete.
        std::fprintf(stderr, "simulator: %s\n", e.what());
        std::fflush(nullptr);
        std::_Exit(70);
    }
}

// A relative trace is found in the simulator directory.
std::string in_directory(const std::string& dir, const std::string& path) {
    return path.empty() || path[0] == '/' ? path : dir + "/" + path;
}

// The signal that asked the run to end, for a replay reading its trace;
// the Windows DLL has no view of the program's record of it.
int interrupted() {
#ifdef _WIN32
    return 0;
#else
    return Interrupted;
#endif
}

void load() {
    loaded = true;
    const char* dir = std::getenv(kDirectoryVariable);
    try {
        if (!dir || !*dir) {
            owned = std::make_unique<Device>(Settings{});
        } else if (const std::optional<ChosenStation> chosen = choose_station(dir)) {
            const std::string& station = chosen->directory;
            Settings settings = load_settings(station);
            if (!settings.replay.empty()) {
                replaying = std::make_unique<Replay>(in_directory(station, settings.replay),
                                                     chosen->claimed ? station + "/transcript.txt" : "", interrupted);
            } else if (chosen->claimed) {
                owned = load_device(station, std::move(settings));
                directory = station;
            } else {
                std::fprintf(stderr, "simulator: another run holds the device in %s\n", station.c_str());
                owned = load_held_device(std::move(settings));
            }
        } else {
            Settings absent;  // a name that matches no station: no device to open
            absent.attached = false;
            owned = std::make_unique<Device>(absent);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simulator: %s\n", e.what());
        std::exit(70);
    }
    std::atexit(save_at_exit);
}

// Runs the call on the replay, or on the device.
template <class Call>
auto on_model(Call call) {
    if (!attached && !loaded) load();
    if (!attached && replaying) return call(*replaying);
    return call(current());
}
}  // namespace

void attach(Device* device) { attached = device; }

Replay* replay() {
    if (!attached && !loaded) load();
    return attached ? nullptr : replaying.get();
}

Device& current() {
    if (attached) return *attached;
    if (!loaded) load();
    return *owned;
}

}  // namespace sim

using sim::on_model;

extern "C" {
FT_STATUS FT_API FT_OpenEx(PVOID pArg1, DWORD Flags, FT_HANDLE* pHandle) {
    return on_model([&](auto& m) { return m.open_ex(pArg1, Flags, pHandle); });
}
FT_STATUS FT_API FT_Close(FT_HANDLE h) {
    return on_model([&](auto& m) { return m.close(h); });
}
FT_STATUS FT_API FT_Read(FT_HANDLE h, LPVOID b, DWORD n, LPDWORD got) {
    return on_model([&](auto& m) { return m.read(h, b, n, got); });
}
FT_STATUS FT_API FT_Write(FT_HANDLE h, LPVOID b, DWORD n, LPDWORD put) {
    return on_model([&](auto& m) { return m.write(h, b, n, put); });
}
FT_STATUS FT_API FT_SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) {
    return on_model([&](auto& m) { return m.set_bit_mode(h, mask, mode); });
}
FT_STATUS FT_API FT_SetUSBParameters(FT_HANDLE h, ULONG in, ULONG out) {
    return on_model([&](auto& m) { return m.set_usb_parameters(h, in, out); });
}
FT_STATUS FT_API FT_SetFlowControl(FT_HANDLE h, USHORT flow, UCHAR xon, UCHAR xoff) {
    return on_model([&](auto& m) { return m.set_flow_control(h, flow, xon, xoff); });
}
FT_STATUS FT_API FT_SetChars(FT_HANDLE h, UCHAR ev, UCHAR ev_on, UCHAR er, UCHAR er_on) {
    return on_model([&](auto& m) { return m.set_chars(h, ev, ev_on, er, er_on); });
}
FT_STATUS FT_API FT_SetTimeouts(FT_HANDLE h, ULONG rd, ULONG wr) {
    return on_model([&](auto& m) { return m.set_timeouts(h, rd, wr); });
}
FT_STATUS FT_API FT_SetLatencyTimer(FT_HANDLE h, UCHAR ms) {
    return on_model([&](auto& m) { return m.set_latency_timer(h, ms); });
}
FT_STATUS FT_API FT_Purge(FT_HANDLE h, ULONG mask) {
    return on_model([&](auto& m) { return m.purge(h, mask); });
}
FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE h, DWORD* n) {
    return on_model([&](auto& m) { return m.get_queue_status(h, n); });
}
}

void sleep_us(uint32_t us) {
    on_model([&](auto& m) { m.sleep(us); });
}
uint64_t now_us() {
    return on_model([&](auto& m) { return m.now_us(); });
}
uint64_t report_us() {
    const sim::Replay* replaying = sim::replay();
    return replaying ? replaying->elapsed_us() : sim::current().now_us();
}
