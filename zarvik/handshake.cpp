#include "zarvik/handshake.h"

#include <cstdio>

#include "link/mcu_commands.h"
#include "platform/clock.h"
#include "platform/sleep.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/state.h"

namespace {
constexpr uint32_t kPollUs = 10000;
constexpr int kReminderPolls = 200;  // about 2 s
constexpr int kTimeoutPolls = 2000;  // about 20 s

// A failed queue check or read is no answer yet, as long as the device is
// there: the wait outlasts a headstage being reconnected. One that says
// the device itself is gone ends the run at once, as in a transfer.
void stop_if_device_gone(FT_STATUS status, const char* call) {
    const char* gone = device_gone(status);
    if (!gone) return;
    stop_if_interrupted();
    std::fprintf(stderr, "The device is gone: %s failed with %s while waiting for the headstage\n", call, gone);
    Closing_Sequence(1);
}
}  // namespace

void start_headstage() {
    std::puts("Sending headstage programming command... ");
    TxBuffer[0] = OP_HEADSTAGE_PROGRAM;
    TxBuffer[1] = kCommandTail1;
    TxBuffer[2] = kCommandTail2;
    ftStatus = FT_Write(ftHandle, TxBuffer, 3, &BytesWritten);
    if (ftStatus != FT_OK) {
        std::puts("FT_Write failed! ");
        Closing_Sequence(1);
    }
    std::puts("\nWaiting for headstage...");

    // Each pass ends 10 ms after the one before, whatever the queue check
    // cost (on real hardware it blocks for a latency period or longer).
    const uint64_t start_us = now_us();
    for (int polls = 0;;) {
        ftStatus = FT_GetQueueStatus(ftHandle, &RxBytes);
        stop_if_device_gone(ftStatus, "FT_GetQueueStatus");
        if (RxBytes != 0) {
            if (RxBytes > 255) RxBytes = 255;
            ftStatus = FT_Read(ftHandle, RxBuffer, RxBytes, &BytesReceived);
            stop_if_device_gone(ftStatus, "FT_Read");
            if (ftStatus == FT_OK && BytesReceived >= 1 && RxBuffer[0] == kHeadstageReady) {
                std::puts("Headstage detected");
                return;
            }
        }
        const uint64_t pass_end_us = start_us + uint64_t(polls + 1) * kPollUs;
        const uint64_t now = now_us();
        if (now < pass_end_us) sleep_us(static_cast<uint32_t>(pass_end_us - now));
        stop_if_interrupted();
        ++polls;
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
