// A hardware transport: a directory (platform/usb, platform/d2xx) whose
// library defines the twelve D2XX calls of platform/d2xx.h under their own
// names, FT_OpenEx and the rest, as FTDI's library does. The programs'
// calls reach the trace layer (d2xx_trace.cpp) instead: they are linked
// with --wrap for each call, which binds a program's FT_X to __wrap_FT_X
// and the trace layer's __real_FT_X to the transport's FT_X. Station
// listing and the hints on a failed open are the libusb transport's own.
#pragma once

// Asked before each open: false when the environment asks for a choice of
// station that the transport cannot make (it has said why on standard
// error); the open then fails as if no station were attached.
bool transport_may_open();
