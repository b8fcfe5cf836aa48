#include "zarvik/program_stream.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/mcu_commands.h"
#include "platform/clock.h"
#include "zarvik/answer_fault.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_waits.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/progress.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {
constexpr uint32_t kStatusRead = 2;
constexpr uint32_t kCheckBytes = 1 + kStatusRead;  // the write enable's answer and the check's
constexpr uint32_t kMostPadReads = 120;            // in front of a write enable, counted as short reads
// A packet more of long status reads in front stands for this many short
// ones on the MCU's figures (510 bytes at 12 MHz and two frames more, against
// as many turnarounds of about 20 µs); what it is off by the learning takes up.
constexpr uint32_t kPacketReads = 19;
constexpr uint32_t kLeastShortReads = 4;  // left beside that packet, else it is not laid
constexpr uint32_t kMostWriteBytes = 1266;
// From this many reads in front on, their turnarounds cost far more than
// the link's jitter: should a first try's answers come no later than those
// of a try with one read, the reads took no time that the write enable waits.
constexpr uint32_t kSurelyTimedReads = 20;

uint32_t program_bytes() { return kCommandBytes + PageSize; }

enum class Collected { Whole, Lost, Short };

struct Collect {
    Collected what;
    bool program_hit;  // the owed program's answer may be the one that did not come whole
};

struct Stream {
    const uint8_t* data;
    uint32_t count, start, pages;
    uint8_t verbose;
    std::vector<uint8_t> status_read;  // 0x05 and zero bytes, as long as a page program
    std::vector<uint8_t> program;
    std::vector<uint8_t> program_answer;  // of the page program owed, kept to tell a lost answer from a short one
    std::vector<uint8_t> answers;         // of the status reads, the write enable and the check
    std::vector<uint32_t> status_at;
    std::vector<SpiTransaction> list;
    bool program_owed = false;  // the last page program's answer is still to come
    uint32_t owed_index = 0;    // ... and the page it programs, from 0
    uint32_t pad_reads = 1;     // before a page's first write enable: the previous page's busy time
    // Of the status reads laid last: the packets of long ones added, and how many are long.
    uint32_t pad_packets = 0, long_reads = 0;
    // The page taken last, while the flash may still be busy with it.
    bool pending = false;
    uint64_t pending_page = 0, pending_deadline_us = 0;
    bool pending_whole = true;
    Collect collected = {Collected::Whole, false};  // the last write's answers
    uint64_t late_us = 0;             // spent waiting for late answers, which the flash's deadlines leave out
    uint64_t answered_us = 0;         // the last write's answers took, on the flash's clock
    std::vector<AnswerShape> shapes;  // of the answers collected last, kept for its memory
};

// The clock that the flash's deadlines run on.
uint64_t flash_clock_us(const Stream& s) { return now_us() - s.late_us; }

// Status reads of bytes bytes in all: long ones, none longer than a page
// program (the longest frame the MCU is sent), then reads-1 short ones, so
// that the last ones tell closely when the flash turned ready.
void lay_status_reads(Stream& s, uint32_t bytes, uint32_t reads) {
    s.answers.resize(bytes + kCheckBytes);
    s.status_at.clear();
    uint32_t at = 0;
    const auto add = [&](uint32_t n) {
        s.list.push_back({s.status_read.data(), n, s.answers.data() + at});
        s.status_at.push_back(at + 1);
        at += n;
    };
    for (uint32_t left = bytes - kStatusRead * (reads - 1); left > 0;) {
        uint32_t n = std::min(left, program_bytes());
        if (left - n == 1) --n;  // no read shorter than the opcode and one byte
        add(n);
        left -= n;
    }
    s.long_reads = static_cast<uint32_t>(s.status_at.size());
    for (uint32_t i = 1; i < reads; ++i) add(kStatusRead);
}

// The frame bytes of a page's write with pad answer bytes of status reads,
// reads of them short but one, in front of its write enable.
uint32_t write_bytes(uint32_t pad, uint32_t reads) {
    const uint32_t longs = (pad - kStatusRead * (reads - 1) + program_bytes() - 1) / program_bytes();
    return pad + kCheckBytes + program_bytes() + kSpiFrameHeader * (longs + reads - 1 + 3);
}

// Status reads of fill bytes (which make the check end a packet) and, as
// short reads, reads in front of a write enable. Where many short reads
// would fill the busy time, a packet more of long ones stands for most of
// them: fewer frames for the MCU to turn around and for the host to lay and
// check, the write within its bound.
void lay_pad(Stream& s, uint32_t fill, uint32_t reads) {
    const bool packet = reads >= kPacketReads + kLeastShortReads &&
                        write_bytes(fill + kAnswerPacket, reads - kPacketReads) <= kMostWriteBytes;
    s.pad_packets = packet ? 1 : 0;
    lay_status_reads(s, fill + s.pad_packets * kAnswerPacket, reads - s.pad_packets * kPacketReads);
}

// Answer bytes that make up a packet with what is owed before them.
uint32_t filling(uint32_t owed, uint32_t more) {
    const uint32_t n = (kAnswerPacket - (owed + more) % kAnswerPacket) % kAnswerPacket;
    return n < kStatusRead ? n + kAnswerPacket : n;
}

// The answers owed before the write's own program, as they were sent: the
// program before, the status reads, the write enable and the check.
std::vector<AnswerShape>& shapes_owed(Stream& s, size_t n) {
    std::vector<AnswerShape>& shapes = s.shapes;
    shapes.clear();
    if (s.program_owed) shapes.push_back({program_bytes(), false});
    for (size_t i = 0; shapes.size() < n; ++i)
        shapes.push_back({s.list[i].count, s.list[i].command[0] == OP_READ_STATUS});
    return shapes;
}

// Collects the answers of the next n transactions owed. An answer that comes
// whole after the time-out (late) is waited for one more time-out, as the
// default schedule's exchanges give one up. Answers that do not come whole,
// or that come shifted (a frame lost or answered in part, later answers
// making up the count), are told as an exchange tells them once everything
// owed has come: a frame the MCU never answered as asked again, one answered
// in part as short; then all that is owed is given up.
Collect collect(Stream& s, size_t n, uint32_t expected) {
    std::vector<AnswerShape>& shapes = shapes_owed(s, n);
    const uint32_t front = s.program_owed ? program_bytes() : 0;
    const size_t owed_before = spi_owed_answers();
    const uint64_t from_us = now_us();
    uint32_t arrived = spi_collect(n);
    if (arrived < expected) {
        arrived += spi_collect(n - (owed_before - spi_owed_answers()));
        s.late_us += now_us() - from_us;
    }
    const Arrived came{s.program_answer.data(), std::min(arrived, front), s.answers.data(), arrived};
    if (arrived == expected && answers_fit(shapes, came)) return {Collected::Whole, false};
    std::vector<uint8_t> bytes(arrived);
    for (uint32_t i = 0; i < arrived; ++i) bytes[i] = came[i];
    // Shifted answers: the write's own program owes the bytes that are
    // missing, and what of its answer comes belongs to the picture.
    uint32_t more = 0;
    if (arrived == expected && spi_owed_answers() == 1) {
        shapes.push_back({program_bytes(), false});
        more = spi_collect(1);
        bytes.insert(bytes.end(), s.program_answer.begin(), s.program_answer.begin() + more);
    }
    spi_collect(spi_owed_answers(), SpiAnswers::Dropped);
    const FaultSeen seen = which_fault(shapes, {bytes.data(), 0, bytes.data(), arrived + more});
    const bool program_hit = s.program_owed && seen.frame == 0;
    if (seen.fault == AnswerFault::Short) {
        note_short_answer();
        return {Collected::Short, program_hit};
    }
    note_no_answer();
    return {Collected::Lost, program_hit};
}

// The first status read that shows the flash ready, or reads when none does.
uint32_t first_ready(const Stream& s) {
    uint32_t i = 0;
    while (i < s.status_at.size() && (s.answers[s.status_at[i]] & STATUS_BUSY)) ++i;
    return i;
}

// The same counted as short reads, as lay_pad takes them: a packet's long
// reads stand for their short ones. Ready within them, the next pad is laid
// without them and tells again.
uint32_t ready_in_short_reads(const Stream& s) {
    const uint32_t i = first_ready(s), last_long = s.long_reads - 1;
    return i < last_long ? i : i - last_long + s.pad_packets * kPacketReads;
}

void page_done(Stream& s) {
    if (s.pending && s.pending_whole) page_dot(s.pending_page, s.verbose);
    s.pending = false;
}

// The pending page outlasted the ready poll: its dot, then the failure, the
// last answer collected. An answer that came short earlier in the stream
// shows only here, as this one coming short: the bytes it lacked were made
// up from the answers after it, which were read as the status reads.
WriteOutcome pending_failed(Stream& s) {
    if (s.program_owed && spi_collect(1, SpiAnswers::Dropped) < program_bytes()) note_short_answer();
    s.program_owed = false;
    if (s.pending_whole) page_dot(s.pending_page, s.verbose);
    return {false, s.pending_page};
}

// Answers that did not come whole: whether the page was taken is not known,
// so the default schedule's exchanges take over from page next on, sending
// it again and asking again until the MCU answers, as they do after silence;
// the page taken before is waited for first, as the default schedule waits.
StreamOutcome hand_over(Stream& s, uint32_t next, const Collect& c) {
    // The program whose answer did not come whole may not have reached the
    // flash: its page goes out again first, waited for as the default
    // schedule waits (a page programmed twice with the same data is unchanged).
    if (c.program_hit && s.owed_index < next) {
        s.pending = false;
        return {{true, 0}, true, s.owed_index};
    }
    if (s.pending) {
        const uint8_t ready = ready_within(s.pending_whole ? kReadsAfterPage : kReadsAfterLastPage);
        page_done(s);
        if (!ready) return {{false, s.pending_page}, false, next};
    }
    return {{true, 0}, true, next};
}

enum class Attempt { Taken, Ignored, Incomplete };

// One write for page p: status reads, write enable, check, page program.
Attempt attempt(Stream& s, uint32_t i, uint32_t reads) {
    const uint64_t p = uint64_t{s.start} + i;
    const uint32_t bytes = std::min(PageSize, s.count - i * PageSize);
    lay_page_program(s.program.data(), p, s.data + uint64_t{i} * PageSize, bytes);
    static const uint8_t write_enable = OP_WRITE_ENABLE;
    const uint32_t owed = s.program_owed ? program_bytes() : 0;
    s.list.clear();
    lay_pad(s, filling(owed, kCheckBytes), reads);
    const uint32_t pad = static_cast<uint32_t>(s.answers.size()) - kCheckBytes;
    s.list.push_back({&write_enable, 1, s.answers.data() + pad});
    s.list.push_back({s.status_read.data(), kStatusRead, s.answers.data() + pad + 1});
    s.list.push_back({s.program.data(), program_bytes(), s.program_answer.data()});
    stop_if_interrupted();
    const uint64_t sent_us = flash_clock_us(s);
    spi_submit(s.list.data(), s.list.size());
    // Everything but the page program's own answer, which comes with the next write's.
    s.collected = collect(s, spi_owed_answers() - 1, owed + pad + kCheckBytes);
    s.answered_us = flash_clock_us(s) - sent_us;
    s.program_owed = s.collected.what == Collected::Whole;
    if (!s.program_owed) return Attempt::Incomplete;
    s.owed_index = i;
    const uint8_t check = s.answers[pad + 2];
    const bool ready_before = (s.answers[s.status_at.back()] & STATUS_BUSY) == 0;
    if (first_ready(s) < s.status_at.size() || !(check & STATUS_BUSY)) page_done(s);
    // Ready with the latch set: taken. Ready without it, the flash ready
    // before the write enable too: the write enable was lost on an idle
    // flash, and the program ignored, as on the default schedule.
    if (!(check & STATUS_BUSY) && ((check & STATUS_WRITE_ENABLED) || ready_before)) return Attempt::Taken;
    return Attempt::Ignored;
}

}  // namespace

StreamOutcome stream_pages(const uint8_t* data, uint32_t count, uint32_t start, uint8_t verbose) {
    Stream s;
    s.data = data;
    s.count = count;
    s.start = start;
    s.verbose = verbose;
    s.pages = static_cast<uint32_t>(pages_holding(count));
    s.status_read.assign(program_bytes(), 0x00);
    s.status_read[0] = OP_READ_STATUS;
    s.program.assign(program_bytes(), 0x00);
    s.program_answer.assign(program_bytes(), 0x00);
    for (uint32_t i = 0; i < s.pages; ++i) {
        const uint64_t p = uint64_t{start} + i;
        const bool whole = (i + 1) * uint64_t{PageSize} <= count;
        const uint64_t poll_us = ready_poll_us(whole ? kReadsAfterPage : kReadsAfterLastPage);
        // With no page before it busy, a flash that stays busy fails this page.
        const uint64_t own_deadline_us = flash_clock_us(s) + poll_us;
        uint64_t first_answered_us = 0;
        for (uint32_t tries = 0;; ++tries) {
            const bool was_pending = s.pending;
            const uint32_t reads = tries == 0 ? s.pad_reads : 1;
            const Attempt a = attempt(s, i, reads);
            if (a == Attempt::Incomplete) return hand_over(s, i, s.collected);
            if (tries == 0) first_answered_us = s.answered_us;
            // The previous page's busy time, learnt from the reads in front
            // of the first try: as many reads next time, and one more.
            if (tries == 0 && was_pending) {
                const uint32_t ready = a == Attempt::Taken ? ready_in_short_reads(s) : reads;
                s.pad_reads = std::clamp(ready + 1, 1u, kMostPadReads);
            }
            if (a == Attempt::Taken) {
                // Reads in front that took no time (a link that answers a
                // write as a whole) cannot time the write enable: one will do.
                if (tries > 0 && reads == 1 && s.pad_reads > kSurelyTimedReads && first_answered_us <= s.answered_us)
                    s.pad_reads = 1;
                break;
            }
            if (s.pending && flash_clock_us(s) >= s.pending_deadline_us) return {pending_failed(s), false, i};
            if (!s.pending && !was_pending && flash_clock_us(s) >= own_deadline_us) {
                s.pending = true;
                s.pending_page = p;
                s.pending_whole = whole;
                return {pending_failed(s), false, i};
            }
        }
        s.pending = true;
        s.pending_page = p;
        s.pending_whole = whole;
        s.pending_deadline_us = flash_clock_us(s) + poll_us;
    }
    // The last page: status reads until it is done.
    while (s.pending) {
        const uint32_t owed = s.program_owed ? program_bytes() : 0;
        const uint32_t pad = filling(owed, 0);
        s.list.clear();
        lay_status_reads(s, pad, std::min(s.pad_reads, pad / kStatusRead));
        stop_if_interrupted();
        spi_submit(s.list.data(), s.list.size());
        const Collect c = collect(s, spi_owed_answers(), owed + pad);
        s.program_owed = false;
        if (c.what != Collected::Whole) return hand_over(s, s.pages, c);
        if (first_ready(s) < s.status_at.size()) {
            page_done(s);
            break;
        }
        if (flash_clock_us(s) >= s.pending_deadline_us) return {pending_failed(s), false, s.pages};
    }
    return {{true, uint64_t{start} + s.pages}, false, s.pages};
}
