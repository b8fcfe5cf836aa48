// The ways of waiting for the flash that the erase, program and protection
// operations share: the pause after a command, the erase wait, the register
// write wait, back-to-back ready tests, and the retried status tests of the
// SST parts.
#pragma once

#include <cstdint>

// The pause that gives the flash time after an erase command, an SST
// register write or write enable, or a failed SST check.
constexpr uint32_t kCommandPauseUs = 50000;

// Sends a command that needs no answer, then pauses.
void send_then_pause(const uint8_t* command, uint32_t count);
// Waits for a sector or subsector erase: a status read 50 ms after the
// command, then one a second, the last one about SectorErase seconds and
// 50 ms after the command. The fast schedule reads every few milliseconds
// from the command on, its last read no later than that, and declares a
// failure when the default does, a second later. 1 when the flash turned ready.
uint8_t erase_wait();
// Waits for a status or function register write: status reads, 1 ms apart,
// for at most 100 ms by the clock (the datasheets give up to 15 ms). The
// flash ignores every other command until it is done. The status as last read.
uint8_t register_write_wait();
// Ready polls after a page program: a whole page, and the partial last one.
constexpr uint32_t kReadsAfterPage = 21;
constexpr uint32_t kReadsAfterLastPage = 26;
// Up to reads quiet ready tests back to back, paced only by the round trip
// through the MCU. 1 at the first that sees the flash ready.
uint8_t ready_within(uint32_t reads);
// How long reads such ready tests last at least on hardware, where each
// round trip waits for the FT2232H's 2 ms latency timer and the MCU: the
// time a schedule that reads faster must keep asking before it gives up.
uint64_t ready_poll_us(uint32_t reads);
// Up to five tries of a status test (Spi_Check or Spi_Write_Check, with the
// verbose flag) with a 50 ms pause after each failure. 1 at the first success.
uint8_t sst_retry(uint8_t (*test)(uint8_t verbose), uint8_t verbose);
