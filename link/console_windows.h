// The console handler of the Windows build (see console_windows.cpp).
#pragma once

#include <windows.h>

// What Windows calls, on a thread of its own, for Ctrl-C, Ctrl-Break and the
// console's closing; catch_interrupts() installs it. The tests call it too.
BOOL WINAPI on_console_event(DWORD event);
