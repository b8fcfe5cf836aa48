// The device link: how kelvask and morrunde talk to the MCU channel.
// Every failure but a failed open or close ends the process (the fatal link
// stop). Built in a Linux and a Windows variant (LINK_WINDOWS), which differ
// in the open's argument, a line before the open, and an echo of each send.
#pragma once

#include <cstdint>

#include "link/channel_end.h"
#include "platform/d2xx.h"

#ifndef LINK_WINDOWS
#define LINK_WINDOWS 0
#endif

extern FT_HANDLE ftHandle;

#if LINK_WINDOWS
void ftdi_open(const char* description);
#else
void ftdi_open();
#endif
void ftdi_close();
void ftdi_flush();
void ftdi_send(const uint8_t* bytes, int32_t count);
int32_t ftdi_recv(uint8_t* buffer, int32_t count);

// The six channel settings after the bit mode, with the link's time-out and
// latency; the result is their statuses ORed together.
FT_STATUS ftdi_configure();

// Fatal link stop: the message as a line, bit mode reset, close, exit 1.
[[noreturn]] void ftdi_fatal(const char* message);

// Once a signal asked the run to end: "Interrupted" on standard error, bit
// mode reset and close (when the channel is open), exit with 128 + the
// signal's number. The open, the sends, receives and purges look first, so
// that nothing more is sent.
void ftdi_stop_if_interrupted();
