// Ctrl-C, Ctrl-Break and the closing of the console, for the Windows build
// of kelvask. Windows runs the console handler on a thread of its own while
// the program's thread goes on. For Ctrl-C and Ctrl-Break the handler only
// records the event, as the Linux signal handler does: the link's next call
// sees it and ends the run through the reset and close, with 128 + the C
// runtime's number for the event (130 for Ctrl-C, 149 for Ctrl-Break)
// rather than Windows' own 0xC000013A, so that scripts see the statuses of
// the Linux build. When the console closes (or the user logs off, or the
// system shuts down), Windows ends the process a few seconds after the
// handler is called, or as soon as it returns: the handler resets and
// closes the channel itself and ends the process with 129, as a hang-up.
#include "link/console_windows.h"

#include <windows.h>

#include "link/channel_end.h"
#include "platform/interrupt.h"

std::atomic<int> Interrupted{0};

namespace {
constexpr int kConsoleClosed = 1;  // as SIGHUP on Linux
}  // namespace

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // A second one, while a call does not return, is left to Windows,
        // which ends the process at once.
        if (Interrupted) return FALSE;
        Interrupted = event == CTRL_C_EVENT ? SIGINT : SIGBREAK;
        return TRUE;
    }
    Interrupted = kConsoleClosed;
    ftdi_end_from_other_thread();
    ExitProcess(static_cast<UINT>(interrupt_status(1)));
}

void catch_interrupts() { SetConsoleCtrlHandler(on_console_event, TRUE); }
