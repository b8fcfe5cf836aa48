// kelvask.exe's own run (its main, compiled as kelvask_main) with a console
// event delivered as Windows delivers one: to the installed handler, on a
// thread of its own, while the program goes on. Wine delivers Ctrl-C (from
// SIGINT) but neither Ctrl-Break nor the console's closing to a program
// without a console window; this driver stands in for those.
//   console_event_driver.exe EVENT DELAY_MS [kelvask's arguments...]
// EVENT: ctrl-c, ctrl-break or close, delivered DELAY_MS after the start.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/console_windows.h"

int kelvask_main(int argc, char** argv);

namespace {
struct NamedEvent {
    const char* name;
    DWORD event;
};
constexpr NamedEvent kEvents[] = {
    {"ctrl-c", CTRL_C_EVENT}, {"ctrl-break", CTRL_BREAK_EVENT}, {"close", CTRL_CLOSE_EVENT}};

DWORD event_to_deliver = 0;
DWORD delay_ms = 0;

DWORD WINAPI deliver(LPVOID) {
    Sleep(delay_ms);
    on_console_event(event_to_deliver);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const NamedEvent* chosen = nullptr;
    for (const NamedEvent& e : kEvents)
        if (argc >= 3 && std::strcmp(argv[1], e.name) == 0) chosen = &e;
    if (!chosen) {
        std::fprintf(stderr, "usage: %s ctrl-c|ctrl-break|close DELAY_MS [arguments...]\n", argv[0]);
        return 2;
    }
    event_to_deliver = chosen->event;
    delay_ms = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    CloseHandle(CreateThread(nullptr, 0, deliver, nullptr, 0, nullptr));
    // kelvask sees its own name and arguments.
    argv[2] = argv[0];
    return kelvask_main(argc - 2, argv + 2);
}
