/*
 * Defines the process-wide variables and returns them to their starting values in reset_state. A
 * variable added here needs its line there too, or one session's value carries into the next.
 */
#include "zarvik/state.h"

#include <cstring>

#include "platform/interrupt.h"

namespace {
constexpr uint32_t kSectorSize = 65536;  // never changed
}  // namespace

FT_HANDLE ftHandle = nullptr;
FT_STATUS ftStatus = FT_OK;
uint8_t TxBuffer[256];
uint8_t RxBuffer[256];
DWORD RxBytes = 0;
DWORD BytesWritten = 0;
DWORD BytesReceived = 0;

bool run_failed = false;
uint32_t spi_short_answers = 0;

FlashFamily FlashType = FLASH_NONE;
uint32_t Pages = 0;
uint32_t PageSize = 0;
uint32_t SectorSize = kSectorSize;
uint32_t SectorErase = 0;

std::vector<uint8_t> buffer;
int32_t length = 0;

std::vector<uint8_t> spi_frame;
std::vector<uint8_t> spi_discarded;
std::deque<OwedAnswer> spi_owed;
uint64_t spi_late = 0;

bool fast_schedule = false;

// Forgets ftHandle without closing it, so an open channel must be closed beforehand.
void reset_state() {
    ftHandle = nullptr;
    ftStatus = FT_OK;
    std::memset(TxBuffer, 0, sizeof TxBuffer);
    std::memset(RxBuffer, 0, sizeof RxBuffer);
    RxBytes = 0;
    BytesWritten = 0;
    BytesReceived = 0;
    run_failed = false;
    spi_short_answers = 0;
    FlashType = FLASH_NONE;
    Pages = 0;
    PageSize = 0;
    SectorSize = kSectorSize;
    SectorErase = 0;
    // Swapping with an empty temporary releases the memory as well; clear() would empty the vector
    // but keep its capacity.
    std::vector<uint8_t>().swap(buffer);
    length = 0;
    std::vector<uint8_t>().swap(spi_frame);
    std::vector<uint8_t>().swap(spi_discarded);
    std::deque<OwedAnswer>().swap(spi_owed);
    spi_late = 0;
    fast_schedule = false;
    Interrupted = 0;
}
