// The end of a run's channel, apart from the D2XX declarations, so that the
// Windows console handler, which needs <windows.h>, can use it.
#pragma once

// The channel is reset and closed once per run. Whoever ends the run takes
// the end first: true for the first caller only.
bool ftdi_take_end();

// For the thread that finds the end taken by another: waits until that one
// ends the process.
[[noreturn]] void ftdi_wait_for_end();

// From another thread than the program's (the Windows console handler when
// the console closes): takes the end and resets and closes the channel, or,
// when the program's thread has taken it already, waits for that thread to
// end the process. Returns once the channel is closed.
void ftdi_end_from_other_thread();
