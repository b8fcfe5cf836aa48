// One SPI transaction on the headstage flash, relayed by the MCU as a
// pass-through frame. Every flash command travels through here.
#pragma once

#include <cstddef>
#include <cstdint>

// Sends count command bytes (1 to 65535) in one chip-select period and,
// when reply is given, stores the count bytes the flash drove meanwhile.
// A failed write or read ends the run (its line, then the closing
// sequence); a short answer is reported by its line and remembered in
// run_failed, and bytes that did not arrive read as 0x00.
void Spi_Command(const uint8_t* command, uint8_t* reply, uint32_t count);

// After a run that went on past short answers, where its lines may look
// like success: one line on standard error with their count.
void report_short_answers();

// A command that needs no answer.
void spi_send(const uint8_t* command, uint32_t count);
// A command of its opcode alone.
void send_opcode(uint8_t opcode);

// Where a caller lays out count command bytes itself, rather than have them
// copied: the payload of a frame that begins at this offset of the frame
// buffer, its header already in place. Several frames may follow each other.
uint8_t* frame_payload(size_t offset, uint32_t count);
// Sends the frame buffer's first frame_bytes in one write and reads count
// answer bytes into reply (or drops them), as Spi_Command does.
void spi_exchange(size_t frame_bytes, uint8_t* reply, uint32_t count);

// The two halves of an exchange, for frames whose answers are read later:
// one write of frames that owe this many answer bytes, and one read of up to
// count of them (the number that arrived). A failed write or read ends the run.
void spi_write(const uint8_t* frames, size_t bytes, uint32_t answers);
uint32_t spi_read(uint8_t* reply, uint32_t count);
