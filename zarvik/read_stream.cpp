#include "zarvik/read_stream.h"

#include <algorithm>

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

const uint8_t* read_alone(ReadStream& s) {
    Spi_SetCommandRW(OP_READ, s.command.data(), static_cast<uint32_t>(page_address(uint64_t{s.start} + s.taken)));
    Spi_Command(s.command.data(), s.reply.data(), read_bytes());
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
        // An answer that does not come whole ends the read-ahead; the page is
        // then asked for again alone, as the default schedule asks again.
        if (spi_collect(1) == read_bytes()) {
            ++s.taken;
            return s.reply.data() + kCommandBytes;
        }
        end_read_ahead(s);
    }
    return read_alone(s);
}

void close_read_stream(ReadStream& s) {
    if (s.ahead) end_read_ahead(s);
}
