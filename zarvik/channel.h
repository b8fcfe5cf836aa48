// zarvik's hold on the MCU channel: opening it with zarvik's own timings,
// the headstage programming command, the wait for the headstage, and the
// closing sequence through which every run after the open ends.
#pragma once

#include <cstdint>

#include "platform/d2xx.h"
#include "platform/interrupt.h"

extern FT_HANDLE ftHandle;
extern FT_STATUS ftStatus;
extern uint8_t TxBuffer[256];
extern uint8_t RxBuffer[256];
extern DWORD RxBytes;
extern DWORD BytesWritten;
extern DWORD BytesReceived;

// Set by any failure after the open; the run then ends with status 1.
extern bool RunFailed;
// Ends the run through the closing sequence if the user interrupted it.
void stop_if_interrupted();

// Opens and configures channel A. Every failure prints its line and ends
// the process (after the closing sequence once the channel is open).
void open_channel();
// Sends the headstage programming command and waits for the '%' answer;
// ends the process on a failed write or after the time-out.
void start_headstage();

// Bit mode reset, close, exit with the status.
[[noreturn]] void Closing_Sequence(int status);
