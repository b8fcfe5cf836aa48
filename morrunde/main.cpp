// morrunde: checks that a headstage answers through the MCU, then sends the
// two-part sequence that puts the headstage into DFU mode. Silent on success.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "link/link.h"
#include "link/mcu_commands.h"
#include "platform/interrupt.h"
#include "platform/sleep.h"
#include "platform/station_report.h"

namespace {
constexpr int kProbeAttempts = 11;
constexpr DWORD kProbeReplySize = 66;
constexpr uint32_t kStartPauseUs = 500000;
constexpr uint32_t kStagePauseUs = 500000;
constexpr uint32_t kFinalPauseUs = 50000;
}  // namespace

int main() {
    catch_interrupts();
    tell_station_choice(false);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    sleep_us(kStartPauseUs);
    // A signal during the pause ends the run here, while ftHandle is still null, so there is
    // nothing to reset or close.
    ftdi_stop_if_interrupted();

    if (FT_OpenEx(const_cast<char*>(kMcuDescription), FT_OPEN_BY_DESCRIPTION, &ftHandle) != FT_OK) {
        std::puts("MCU not found!");
        return 1;
    }
    if (FT_SetBitMode(ftHandle, 0xFF, FT_BITMODE_SYNC_FIFO) != FT_OK) ftdi_fatal("FTDI setup failed!");
    if (ftdi_configure() != FT_OK) ftdi_fatal("FTDI setup failed!");
    FT_Purge(ftHandle, FT_PURGE_RX | FT_PURGE_TX);
    ftdi_stop_if_interrupted();

    uint8_t tx[256] = {};
    uint8_t rx[256] = {};
    for (int attempt = 1;; ++attempt) {
        DWORD written = 0, received = 0;
        tx[0] = kHeadstageProbe;
        if (FT_Write(ftHandle, tx, 1, &written) != FT_OK) ftdi_fatal("FT Write failed!");
        // A read that times out still returns FT_OK with a short count, so a silent headstage
        // costs about the link's 1000 ms per attempt and is asked again.
        if (FT_Read(ftHandle, rx, kProbeReplySize, &received) != FT_OK) ftdi_fatal("FT Read failed!");
        ftdi_stop_if_interrupted();
        // The count is tested first: after a read that brings nothing, rx still holds the bytes of
        // the attempt before.
        if (received >= 1 && rx[0] == kHeadstageProbe) break;
        // Tested after the reply, so the eleventh probe's answer still counts.
        if (attempt == kProbeAttempts) ftdi_fatal("Headstage not detected!");
    }

    const uint8_t stage_one[3] = {OP_HEADSTAGE_DFU_STAGE1, kCommandTail1, kCommandTail2};
    // Four zero bytes go ahead of the usual three-byte command, all seven in one write.
    const uint8_t stage_two[7] = {0x00, 0x00, 0x00, 0x00, OP_NRF_DFU_ENTRY, kCommandTail1, kCommandTail2};
    ftdi_send(stage_one, 3);
    sleep_us(kStagePauseUs);
    ftdi_send(stage_two, 7);
    // ftdi_flush() purges the transmit side too, hence a pause between the last send and it.
    sleep_us(kFinalPauseUs);
    ftdi_flush();
    ftdi_close();
    return 0;
}
