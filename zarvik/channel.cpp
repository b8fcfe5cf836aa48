/*
 * Runs the FT2232H link from open to exit through one global handle, status and pair of buffers.
 * open_channel has to succeed before start_headstage, which writes and polls on ftHandle. Once the
 * handle exists, a failure here leaves through Closing_Sequence, which does not return, so the
 * code after each check can assume success.
 */
#include "zarvik/channel.h"

#include <cstdio>
#include <cstdlib>

#include "link/fifo_settings.h"
#include "link/mcu_commands.h"
#include "platform/sleep.h"

FT_HANDLE ftHandle = nullptr;
FT_STATUS ftStatus = FT_OK;
uint8_t TxBuffer[256];
uint8_t RxBuffer[256];
DWORD RxBytes = 0;
DWORD BytesWritten = 0;
DWORD BytesReceived = 0;

bool RunFailed = false;

namespace {
constexpr ULONG kReadTimeoutMs = 100;
constexpr UCHAR kLatencyMs = 2;
// Both poll limits below count sleeps of this length (200 x 10,000 us = 2 s), so changing it moves
// both times.
constexpr uint32_t kPollUs = 10000;
constexpr int kReminderPolls = 200;  // about 2 s
constexpr int kTimeoutPolls = 2000;  // about 20 s
}  // namespace

void stop_if_interrupted() {
    if (!Interrupted) return;
    std::fputs("Interrupted\n", stderr);
    Closing_Sequence(1);
}

void Closing_Sequence(int status) {
    // Neither driver result is tested: the process exits with the requested status even if the
    // reset or close fails.
    ftStatus = FT_SetBitMode(ftHandle, 0xFF, FT_BITMODE_RESET);
    ftStatus = FT_Close(ftHandle);
    // A run that a signal ended, also through a failure the signal caused,
    // ends with the signal's status.
    std::exit(interrupt_status(status));
}

void open_channel() {
    ftStatus = FT_OpenEx(const_cast<char*>(kMcuDescription), FT_OPEN_BY_DESCRIPTION, &ftHandle);
    if (ftStatus != FT_OK) {
        std::puts("Can't open FT2232H device! ");
        // Plain exit, as no channel was opened that could be reset or closed.
        std::exit(interrupt_status(1));
    }
    ftStatus = FT_SetBitMode(ftHandle, 0xFF, FT_BITMODE_SYNC_FIFO);
    if (ftStatus != FT_OK) {
        std::puts("Can't set sync mode! ");
        Closing_Sequence(1);
    }
    ftStatus = set_fifo_parameters(ftHandle, kReadTimeoutMs, kLatencyMs);
    if (ftStatus != FT_OK) {
        std::puts("Can't set USB parameters! ");
        Closing_Sequence(1);
    }
}

void start_headstage() {
    std::puts("Sending headstage programming command... ");
    TxBuffer[0] = kOpHeadstageProgram;
    TxBuffer[1] = kCommandTail1;
    TxBuffer[2] = kCommandTail2;
    ftStatus = FT_Write(ftHandle, TxBuffer, 3, &BytesWritten);
    if (ftStatus != FT_OK) {
        std::puts("FT_Write failed! ");
        Closing_Sequence(1);
    }
    std::puts("\nWaiting for headstage...");

    for (int polls = 0;;) {
        FT_GetQueueStatus(ftHandle, &RxBytes);
        if (RxBytes != 0) {
            // Keeps the read inside the 256-byte RxBuffer: with 300 bytes waiting, 255 are read
            // and 45 stay queued.
            if (RxBytes > 255) RxBytes = 255;
            ftStatus = FT_Read(ftHandle, RxBuffer, RxBytes, &BytesReceived);
            // Only the first byte of a read is compared; any other answer is dropped and the
            // polling goes on.
            if (ftStatus == FT_OK && BytesReceived >= 1 && RxBuffer[0] == kHeadstageReady) {
                std::puts("Headstage detected");
                return;
            }
        }
        sleep_us(kPollUs);
        stop_if_interrupted();
        ++polls;
        // Equality prints the reminder once, and the wait continues to the time-out.
        if (polls == kReminderPolls) {
            std::puts("Headstage not responding to programming command!");
            std::puts("Disconnect and reconnect the headstage to make it enter the bootloader");
        }
        if (polls == kTimeoutPolls) {
            std::puts("Timeout!");
            Closing_Sequence(255);
        }
    }
}
