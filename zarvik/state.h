// zarvik's module state, one instance each for the whole process: the D2XX
// channel and its last results, the run's failure mark, the flash geometry
// that identification sets, the loaded configuration data, and the SPI
// frame buffers kept between transactions.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/d2xx.h"
#include "zarvik/flash_family.h"

extern FT_HANDLE ftHandle;
extern FT_STATUS ftStatus;
extern uint8_t TxBuffer[256];
extern uint8_t RxBuffer[256];
extern DWORD RxBytes;
extern DWORD BytesWritten;
extern DWORD BytesReceived;

// Set by a failure that no operation's result carries (an SPI answer that
// came short); read once, when the run ends, for its exit status.
extern bool run_failed;
// SPI answers that came short ("Not all bytes received!") so far: an
// operation that must know whether its own answers were whole compares the
// count before and after them, and the run's end reports them.
extern uint32_t spi_short_answers;

extern FlashFamily FlashType;
extern uint32_t Pages;
extern uint32_t PageSize;
extern uint32_t SectorSize;
extern uint32_t SectorErase;  // one-second status polls an erase may take

// The configuration data after a successful readFile, `length` bytes. The
// programming flow owns it from then on and gives it back with release_buffer.
extern std::vector<uint8_t> buffer;
extern int32_t length;

// The SPI frames of the last write and the answers nobody wants: every page
// read or written passes through them, so they keep their memory.
extern std::vector<uint8_t> spi_frame;
extern std::vector<uint8_t> spi_discarded;
// A submitted SPI transaction whose answer has not been collected: where it
// goes, how long it is and how much of it came.
struct OwedAnswer {
    uint8_t* reply;
    uint32_t count;
    uint32_t taken;
};
// Answers owed on purpose, in the order of their frames.
extern std::deque<OwedAnswer> spi_owed;
// Answer bytes given up: owed to frames that were answered in part or sent
// again after silence, and not come within a read time-out. While not 0,
// bytes nobody asked for are looked for around every transaction.
extern uint64_t spi_late;

// ZARVIK_SCHEDULE=fast: the same commands with fewer round trips and
// shorter waits (zarvik/schedule.h).
extern bool fast_schedule;

// Every variable above, and the interrupt record, back to its value at
// process start (for tests that run several sessions in one process).
void reset_state();
