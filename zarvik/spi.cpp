#include "zarvik/spi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/mcu_commands.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/progress.h"
#include "zarvik/state.h"

namespace {

// A failed write or read means the device is gone or the link broken: every
// later answer would read as zeros, so the run ends at once. A transfer that
// a signal cut short is the interrupt's, not the link's.
[[noreturn]] void transport_failed(const char* line) {
    stop_if_interrupted();
    progress_before_line();
    std::puts(line);
    Closing_Sequence(1);
}

// Bytes that no transaction asked for: a late answer that came after its
// frame was given up. Every later reply would be the one before's.
[[noreturn]] void out_of_step() {
    std::fputs("An SPI answer came that no command asked for: the replies are out of step\n", stderr);
    Closing_Sequence(1);
}

// While answers are given up, bytes waiting between transactions are such answers.
void stop_if_out_of_step() {
    if (spi_late == 0) return;
    DWORD waiting = 0;
    if (FT_GetQueueStatus(ftHandle, &waiting) != FT_OK || waiting != 0) out_of_step();
}

uint32_t read_answers(uint8_t* area, uint64_t count) {
    ftStatus = FT_Read(ftHandle, area, static_cast<DWORD>(count), &BytesReceived);
    if (ftStatus != FT_OK) transport_failed("FT_Read() did not succeed!");
    return BytesReceived;
}

uint8_t* discard_area(uint64_t count) {
    if (spi_discarded.size() < count) spi_discarded.resize(count);
    return spi_discarded.data();
}

// After a retry or a short answer, the answers still owed, and any given up
// before, are collected within one read time-out and dropped, so that none is
// taken for a later transaction's.
void give_up_owed() {
    if (spi_owed.empty()) return;
    uint64_t due = spi_late;
    for (const OwedAnswer& a : spi_owed) due += a.count - a.taken;
    spi_owed.clear();
    spi_late = due - read_answers(discard_area(due), due);
}

// Bytes of the replies that did not come, arrived bytes in all having come.
void zero_missing(const SpiTransaction* transactions, size_t n, uint64_t arrived) {
    for (size_t i = 0; i < n; ++i) {
        const SpiTransaction& t = transactions[i];
        const uint32_t came = static_cast<uint32_t>(std::min<uint64_t>(arrived, t.count));
        if (t.reply) std::memset(t.reply + came, 0x00, t.count - came);
        arrived -= came;
    }
}

// Whether the arrived bytes, in one area, are whole answers with one frame's missing.
bool frame_lost(const std::vector<AnswerShape>& shapes, const uint8_t* area, uint32_t arrived) {
    return which_fault(shapes, {area, 0, area, arrived}).fault == AnswerFault::Lost;
}

}  // namespace

void spi_submit(const SpiTransaction* transactions, size_t n) {
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) bytes += kSpiFrameHeader + transactions[i].count;
    // The buffer only grows: a page after a status read finds its room as it was.
    if (spi_frame.size() < bytes) spi_frame.resize(bytes);
    uint8_t* frame = spi_frame.data();
    for (size_t i = 0; i < n; ++i) {
        const SpiTransaction& t = transactions[i];
        frame[0] = kSpiFrame1;
        frame[1] = kSpiFrame2;
        frame[2] = static_cast<uint8_t>(t.count >> 8);
        frame[3] = static_cast<uint8_t>(t.count);
        std::memcpy(frame + kSpiFrameHeader, t.command, t.count);
        frame += kSpiFrameHeader + t.count;
    }
    ftStatus = FT_Write(ftHandle, spi_frame.data(), static_cast<DWORD>(bytes), &BytesWritten);
    if (ftStatus != FT_OK) transport_failed("FT_Write() did not succeed!");
    for (size_t i = 0; i < n; ++i) spi_owed.push_back({transactions[i].reply, transactions[i].count, 0});
}

uint32_t spi_collect(size_t n, SpiAnswers answers) {
    n = std::min(n, spi_owed.size());
    uint64_t due = 0;
    for (size_t i = 0; i < n; ++i) due += spi_owed[i].count - spi_owed[i].taken;
    if (due == 0) return 0;
    const bool kept = answers == SpiAnswers::Kept;
    // A single answer goes straight to its area.
    const bool direct = kept && n == 1 && spi_owed.front().reply;
    uint8_t* area = direct ? spi_owed.front().reply + spi_owed.front().taken : discard_area(due);
    const uint32_t arrived = read_answers(area, due);
    if (!kept) {
        spi_owed.erase(spi_owed.begin(), spi_owed.begin() + static_cast<std::ptrdiff_t>(n));
        spi_late += due - arrived;
        return arrived;
    }
    const uint8_t* from = area;
    for (uint32_t left = arrived; left > 0;) {
        OwedAnswer& a = spi_owed.front();
        const uint32_t part = std::min(left, a.count - a.taken);
        if (!direct && a.reply) std::memcpy(a.reply + a.taken, from, part);
        from += part;
        left -= part;
        a.taken += part;
        if (a.taken == a.count) spi_owed.pop_front();
    }
    return arrived;
}

size_t spi_owed_answers() { return spi_owed.size(); }

void spi_exchange(const SpiTransaction* transactions, size_t n, const std::vector<AnswerShape>* shapes) {
    uint64_t asked = 0;
    for (size_t i = 0; i < n; ++i) asked += transactions[i].count;
    stop_if_out_of_step();
    const uint64_t late_before = spi_late;
    // A silent MCU is asked again until it answers or the user interrupts.
    uint32_t arrived = 0;
    for (;;) {
        stop_if_interrupted();
        spi_submit(transactions, n);
        arrived = spi_collect(n);
        if (arrived == asked) break;
        if (arrived > 0 && !(shapes && frame_lost(*shapes, transactions[0].reply, arrived))) {
            note_short_answer();
            break;
        }
        // A frame lost among others: what came is dropped and all are sent again.
        if (arrived > 0) give_up_owed();
        note_no_answer();
    }
    zero_missing(transactions, n, arrived);
    give_up_owed();
    // More bytes came than this exchange's frames were owed: answers given
    // up before took the place of its own.
    if (spi_late < late_before) out_of_step();
    stop_if_out_of_step();
}

void note_short_answer() {
    progress_before_line();
    std::puts("Not all bytes received!");
    run_failed = true;
    ++spi_short_answers;
}

void note_no_answer() {
    progress_before_line();
    std::puts("No bytes received, retrying...");
}

void report_short_answers() {
    if (spi_short_answers == 0) return;
    std::fprintf(stderr, "%u SPI answer%s came short (\"Not all bytes received!\"): the run failed\n",
                 unsigned(spi_short_answers), spi_short_answers == 1 ? "" : "s");
}

void Spi_Command(const uint8_t* command, uint8_t* reply, uint32_t count) {
    const SpiTransaction transaction = {command, count, reply};
    spi_exchange(&transaction, 1);
}

void spi_send(const uint8_t* command, uint32_t count) { Spi_Command(command, nullptr, count); }

void send_opcode(uint8_t opcode) { spi_send(&opcode, 1); }
