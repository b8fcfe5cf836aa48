#include "zarvik/page_stream.h"

#include <algorithm>
#include <cstring>

#include "link/mcu_commands.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_pages.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {
// Sixteen pages in flight, topped up eight at a time: about 4 KiB of answers
// stream back while the host compares, and every write carries 2 KiB.
constexpr uint32_t kAhead = 16;
constexpr uint32_t kTopUp = 8;

uint32_t read_bytes() { return kCommandBytes + PageSize; }
uint32_t frame_bytes() { return kSpiFrameHeader + read_bytes(); }

// One write with the read frames of the next pages: a full window at the
// start, a top-up once half of it has been taken.
void send_ahead(PageStream& s) {
    const uint32_t pages = std::min(s.sent == s.taken ? kAhead : kTopUp, s.count - s.sent);
    if (pages == 0) return;
    stop_if_interrupted();
    for (uint32_t i = 0; i < pages; ++i)
        Spi_SetCommandRW(OP_READ, s.frames.data() + i * frame_bytes() + kSpiFrameHeader,
                         static_cast<uint32_t>(page_address(uint64_t{s.start} + s.sent + i)));
    spi_write(s.frames.data(), size_t(pages) * frame_bytes(), pages * read_bytes());
    s.sent += pages;
}

// Collects what is still on its way (less what already arrived of the page
// being read); from then on each page is read alone.
void end_read_ahead(PageStream& s, uint32_t arrived) {
    const uint64_t due = uint64_t{s.sent - s.taken} * read_bytes() - arrived;
    if (due > 0) {
        std::vector<uint8_t> dropped(due);
        spi_read(dropped.data(), static_cast<uint32_t>(due));
    }
    s.ahead = false;
    s.sent = s.taken;
}

const uint8_t* read_alone(PageStream& s) {
    Spi_SetCommandRW(OP_READ, s.command.data(), static_cast<uint32_t>(page_address(uint64_t{s.start} + s.taken)));
    Spi_Command(s.command.data(), s.reply.data(), read_bytes());
    s.sent = ++s.taken;
    return s.reply.data() + kCommandBytes;
}
}  // namespace

PageStream open_page_stream(uint32_t start, uint32_t count, bool ahead) {
    PageStream s;
    s.start = start;
    s.count = count;
    s.ahead = ahead;
    // Only the opcode and the address ever change: the rest stays the zero
    // bytes that clock the page out.
    s.command.assign(read_bytes(), 0x00);
    s.reply.assign(read_bytes(), 0x00);
    if (ahead) {
        s.frames.assign(size_t(kAhead) * frame_bytes(), 0x00);
        for (uint32_t i = 0; i < kAhead; ++i) {
            uint8_t* frame = s.frames.data() + i * frame_bytes();
            frame[0] = kSpiFrame1;
            frame[1] = kSpiFrame2;
            frame[2] = static_cast<uint8_t>(read_bytes() >> 8);
            frame[3] = static_cast<uint8_t>(read_bytes());
        }
    }
    return s;
}

const uint8_t* next_page(PageStream& s) {
    if (s.ahead && s.sent - s.taken <= kAhead - kTopUp) send_ahead(s);
    if (s.ahead) {
        // An answer that does not come whole ends the read-ahead; the page is
        // then asked for again alone, as the default schedule asks again.
        const uint32_t arrived = spi_read(s.reply.data(), read_bytes());
        if (arrived == read_bytes()) {
            ++s.taken;
            return s.reply.data() + kCommandBytes;
        }
        end_read_ahead(s, arrived);
    }
    return read_alone(s);
}

void close_page_stream(PageStream& s) {
    if (s.ahead) end_read_ahead(s, 0);
}
