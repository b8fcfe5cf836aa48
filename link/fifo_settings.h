// The six channel settings that follow the bit mode when a program opens
// the MCU channel. Every call is made whatever the ones before returned;
// the result is their statuses ORed together.
#pragma once

#include "platform/d2xx.h"

FT_STATUS set_fifo_parameters(FT_HANDLE handle, ULONG read_timeout_ms, UCHAR latency_ms);
