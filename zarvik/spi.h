// SPI transactions on the headstage flash, each relayed by the MCU as a
// pass-through frame: every flash command travels through here, and only
// this file lays out the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zarvik/answer_fault.h"

// Answer bytes that one FT2232H bulk IN packet carries at high speed (512
// less the two modem status bytes): a packet that fills leaves the chip at
// once, one that does not when the latency timer runs out.
constexpr uint32_t kAnswerPacket = 510;

// One SPI transaction: count command bytes (1 to 65535) clocked out in one
// chip-select period, and where the count bytes that the flash drove
// meanwhile go (nullptr: nowhere).
struct SpiTransaction {
    const uint8_t* command;
    uint32_t count;
    uint8_t* reply;
};

// One transaction, answered before it returns. A silent MCU is asked again
// until it answers or the user interrupts; a failed write or read ends the
// run (its line, then the closing sequence); a short answer is reported by
// its line and counted in spi_short_answers (and run_failed), and bytes that
// did not arrive read as 0x00. Nothing submitted may be owed when it is called.
void Spi_Command(const uint8_t* command, uint8_t* reply, uint32_t count);
// The same for several transactions: their frames in one write, their
// answers in one read, all sent again after silence. Given the answers'
// shapes (replies in one area, in order), answers that came in part are
// sent again too when they show a frame that the MCU never answered.
void spi_exchange(const SpiTransaction* transactions, size_t n, const std::vector<AnswerShape>* shapes = nullptr);

// An answer that came in part: its line, counted in spi_short_answers, and
// the run failed.
void note_short_answer();
// A frame the MCU did not answer at all, which is asked again: its line.
void note_no_answer();
// After a run that went on past short answers, where its lines may look
// like success: one line on standard error with their count.
void report_short_answers();

// A command that needs no answer.
void spi_send(const uint8_t* command, uint32_t count);
// A command of its opcode alone.
void send_opcode(uint8_t opcode);

// For transactions whose answers are read later. spi_submit sends the
// frames of these n transactions back to back in one write; their answers
// are then owed, in this order, and each reply area must stay valid until
// its answer is collected or dropped. A failed write ends the run.
//
// Bytes in flight: the write returns once the FT2232H has taken every byte
// into its 4 KiB transmit FIFO, and the host reads nothing meanwhile, so the
// MCU can take frames only while the 4 KiB receive side holds their answers.
// A caller keeps the frame bytes of one submit plus the answer bytes already
// owed within those 8 KiB (the verify read-ahead: at most 4,224 and 4,160);
// beyond them the write would wait for a read that never comes.
void spi_submit(const SpiTransaction* transactions, size_t n);

enum class SpiAnswers { Kept, Dropped };
// Reads the answers of the next n owed transactions (at most those owed) in
// one read, which ends when all have come or at the read time-out, and gives
// the number of bytes that came. Kept: each goes to its transaction's reply
// area, and an answer that came short stays owed for its rest. Dropped: no
// area is touched, nothing stays owed, and bytes that did not come are given
// up: should they turn up later, the replies are out of step and the run ends.
// A failed read ends the run.
uint32_t spi_collect(size_t n, SpiAnswers answers = SpiAnswers::Kept);
// Transactions submitted and not yet collected.
size_t spi_owed_answers();
