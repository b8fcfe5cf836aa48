#include "zarvik/read_stream.h"

#include <algorithm>
#include <cstdio>

#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_pages.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/state.h"

namespace {
// Sixteen pages in flight, topped up eight at a time: about 4 KiB of answers
// stream back while the host compares, and every write carries 2 KiB.
constexpr uint32_t kAhead = 16;
constexpr uint32_t kTopUp = 8;

uint32_t read_bytes() { return kCommandBytes + PageSize; }

// One write with the read commands of the next pages: a full window at the
// start, a top-up once half of it has been taken. Each answer lands in the
// stream's reply area when it is collected.
void send_ahead(ReadStream& s) {
    const uint32_t pages = std::min(s.sent == s.taken ? kAhead : kTopUp, s.count - s.sent);
    if (pages == 0) return;
    stop_if_interrupted();
    for (uint32_t i = 0; i < pages; ++i) {
        uint8_t* command = s.ahead_commands.data() + size_t(i) * read_bytes();
        Spi_SetCommandRW(OP_READ, command, static_cast<uint32_t>(page_address(uint64_t{s.start} + s.sent + i)));
        s.ahead_reads[i] = {command, read_bytes(), s.reply.data()};
    }
    spi_submit(s.ahead_reads.data(), pages);
    s.sent += pages;
}

// Drops what is still on its way (with the rest of the page being read);
// from then on each page is read alone.
void end_read_ahead(ReadStream& s) {
    spi_collect(s.sent - s.taken, SpiAnswers::Dropped);
    s.ahead = false;
    s.sent = s.taken;
}

// Collects every answer the read-ahead still owes, one more time-out for
// late ones, and gives up the rest: the bytes that never came.
uint64_t drain_ahead(ReadStream& s) {
    uint64_t due = 0;
    for (uint32_t i = s.taken; i < s.sent; ++i) due += read_bytes();
    due -= s.part;
    uint64_t arrived = spi_collect(s.sent - s.taken);
    if (arrived < due) arrived += spi_collect(spi_owed_answers());
    spi_collect(spi_owed_answers(), SpiAnswers::Dropped);
    s.ahead = false;
    s.sent = s.taken;
    s.part = 0;
    if (arrived < due) s.out_of_step = true;
    return due - arrived;
}

// Bytes that never came, told as an exchange tells them: whole answers as
// a frame the MCU never answered, which is asked again, any other count as
// an answer that came in part.
void tell_missing(uint64_t missing) {
    if (missing % read_bytes() == 0)
        note_no_answer();
    else
        note_short_answer();
}

const uint8_t* read_alone(ReadStream& s) {
    Spi_SetCommandRW(OP_READ, s.command.data(), static_cast<uint32_t>(page_address(uint64_t{s.start} + s.taken)));
    const uint32_t short_before = spi_short_answers;
    Spi_Command(s.command.data(), s.reply.data(), read_bytes());
    s.came_short = spi_short_answers != short_before;
    s.sent = ++s.taken;
    return s.reply.data() + kCommandBytes;
}
}  // namespace

ReadStream open_read_stream(uint32_t start, uint32_t count, bool ahead) {
    ReadStream s;
    s.start = start;
    s.count = count;
    s.ahead = ahead;
    // Only the opcode and the address ever change: the rest stays the zero
    // bytes that clock the page out.
    s.command.assign(read_bytes(), 0x00);
    s.reply.assign(read_bytes(), 0x00);
    if (ahead) {
        s.ahead_commands.assign(size_t(kAhead) * read_bytes(), 0x00);
        s.ahead_reads.resize(kAhead);
    }
    return s;
}

const uint8_t* next_page(ReadStream& s) {
    if (s.ahead && s.sent - s.taken <= kAhead - kTopUp) send_ahead(s);
    if (s.ahead) {
        // An answer that does not come whole, even one more time-out later,
        // ends the read-ahead; the page is then asked for again alone, as the
        // default schedule asks again.
        s.part = spi_collect(1);
        if (s.part < read_bytes()) s.part += spi_collect(1);
        if (s.part == read_bytes()) {
            s.part = 0;
            ++s.taken;
            return s.reply.data() + kCommandBytes;
        }
        tell_missing(drain_ahead(s));
    }
    return read_alone(s);
}

const uint8_t* recheck_page(ReadStream& s) {
    const uint8_t* page = s.reply.data() + kCommandBytes;
    // A page read alone whose answer came short (told already) is the link's
    // fault, not the flash's: it is read once more.
    if (s.sent == s.taken && s.came_short) {
        --s.taken;
        return read_alone(s);
    }
    if (s.sent == s.taken) return page;
    // The answers drained land where the page is: it is kept aside meanwhile.
    const std::vector<uint8_t> kept(s.reply);
    const uint64_t missing = drain_ahead(s);
    if (missing == 0) {
        s.reply = kept;
        return page;
    }
    tell_missing(missing);
    --s.taken;
    return read_alone(s);
}

void close_read_stream(ReadStream& s) {
    if (s.ahead) end_read_ahead(s);
}
