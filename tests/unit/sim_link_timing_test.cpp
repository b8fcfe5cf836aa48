// The simulator's timing model of the USB link and the MCU: what one SPI
// frame costs on the virtual clock, shaped as the FT2232H delivers data.
#include <gtest/gtest.h>

#include <vector>

#include "sim/device.h"
#include "sim/link_timing.h"
#include "sim/settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTurnaroundUs = 10;
constexpr uint8_t kLatencyMs = 2;

struct Link {
    sim::Device d{sim::parse_settings("usb_timing on\nspi_turnaround_us 10\n")};
    FT_HANDLE h = nullptr;

    Link() {
        d.open_ex(const_cast<char*>("Quendrolvast MCU A"), FT_OPEN_BY_DESCRIPTION, &h);
        d.set_bit_mode(h, 0xFF, FT_BITMODE_SYNC_FIFO);
        d.set_timeouts(h, 100, 0);
        d.set_latency_timer(h, kLatencyMs);
    }
    // Frames of these payload lengths (page reads, answered in full), in one write.
    void write_frames(const std::vector<uint32_t>& lengths) {
        Bytes bytes;
        for (uint32_t n : lengths) {
            Bytes frame = {0x59, 0xA6, uint8_t(n >> 8), uint8_t(n), 0x03, 0, 0, 0};
            frame.resize(4 + n, 0x00);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        DWORD put = 0;
        d.write(h, bytes.data(), DWORD(bytes.size()), &put);
    }
    uint32_t read(uint32_t n) {
        Bytes buf(n);
        DWORD got = 0;
        d.read(h, buf.data(), n, &got);
        return got;
    }
};

TEST(LinkTiming, LoneFrameWaitsForTheLatencyTimerUnlessItFillsPackets) {
    // write = ceil((n + 4) / 40), frame = 10 + ceil(n * 8 / 12); the read
    // asks for the packets that carry n bytes, each full one leaves when the
    // reply is there (12.8 us on the bus), and a rest that fills no 510-byte
    // packet leaves 2 ms after the transfer began or after the packet before
    // it (2.5 us for its 100 bytes), the total rounded up to the microsecond.
    struct Case {
        uint32_t n;
        uint64_t us;
    };
    const Case cases[] = {
        {2, 1 + 2000 + 1},
        {260, 7 + 2000 + 7},
        {509, 13 + 2000 + 13},
        {510, 13 + 350 + 13},
        {600, 16 + 410 + 2016} /* 12.8 + 2000 + 2.3 */,
        {1020, 26 + 690 + 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Link link;
        const uint64_t before = link.d.now_us();
        link.write_frames({c.n});
        EXPECT_EQ(link.read(c.n), c.n);
        EXPECT_EQ(link.d.now_us() - before, c.us);
        EXPECT_EQ(sim::round_trip_us(c.n, kTurnaroundUs, kLatencyMs, sim::LinkTiming{}), c.us);
    }
}

TEST(LinkTiming, RepliesThatFillAPacketTogetherLeaveAtOnce) {
    Link link;
    const uint64_t t0 = link.d.now_us();
    link.write_frames({260, 260});  // arrive after 14 us; answers ready at 198 and 382
    EXPECT_EQ(link.read(510), 510u);
    EXPECT_EQ(link.d.now_us() - t0, 382u + 13);

    // Two more frames complete the next packet before the timer runs out:
    // the 10 held bytes go with it, long before the 2 ms, and the rest of
    // that packet waits in the host's queue.
    const uint64_t t1 = link.d.now_us();
    link.write_frames({260, 260});
    EXPECT_EQ(link.read(10), 10u);
    EXPECT_EQ(link.d.now_us() - t1, 14u + 184 + 184 + 13);
    DWORD waiting = 0;
    const uint64_t queued = link.d.now_us();
    link.d.get_queue_status(link.h, &waiting);
    EXPECT_EQ(waiting, 500u);
    EXPECT_EQ(link.d.now_us(), queued);  // counted from the queue: the chip is not asked
    // The last 10 bytes of the second pair leave when the timer runs out.
    EXPECT_EQ(link.read(510), 510u);
    EXPECT_EQ(link.d.now_us(), queued + 2000 + 1);
}

TEST(LinkTiming, AQueueCheckWithNothingQueuedWaitsForTheChipsPacket) {
    Link link;
    link.write_frames({260});  // ready at 191
    DWORD waiting = 0;
    link.d.get_queue_status(link.h, &waiting);
    EXPECT_EQ(waiting, 260u);
    EXPECT_EQ(link.d.now_us(), 7u + 2000 + 7);  // the timer's short packet
    link.d.get_queue_status(link.h, &waiting);
    EXPECT_EQ(waiting, 260u);
    EXPECT_EQ(link.d.now_us(), 7u + 2000 + 7);
    EXPECT_EQ(link.read(260), 260u);
    link.d.get_queue_status(link.h, &waiting);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(link.d.now_us(), 7u + 2000 + 7 + 2000 + 1);  // a status-only packet
}

// The flash turns busy when chip select rises after a program's last byte,
// not when the MCU begins the frame: status reads in the same write see it
// busy for its whole busy time after the clocking.
TEST(LinkTiming, FlashTurnsBusyWhenChipSelectRises) {
    sim::Device d{sim::parse_settings("usb_timing on\nspi_turnaround_us 10\ntiming page_program_us 100\n")};
    FT_HANDLE h = nullptr;
    d.open_ex(const_cast<char*>("Quendrolvast MCU A"), FT_OPEN_BY_DESCRIPTION, &h);
    d.set_bit_mode(h, 0xFF, FT_BITMODE_SYNC_FIFO);
    d.set_timeouts(h, 100, 0);
    // Write enable, a page program (clocked in 174 us), then status reads
    // of 12 us each: chip select falls 10 us into each of them.
    Bytes bytes = {0x59, 0xA6, 0, 1, 0x06, 0x59, 0xA6, 0x01, 0x04, 0x02, 0x00, 0x10, 0x00};
    bytes.resize(bytes.size() + 256, 0x00);
    constexpr int kReads = 10;
    for (int i = 0; i < kReads; ++i) bytes.insert(bytes.end(), {0x59, 0xA6, 0, 2, 0x05, 0x00});
    DWORD put = 0, got = 0;
    d.write(h, bytes.data(), DWORD(bytes.size()), &put);
    Bytes answers(1 + 260 + 2 * kReads);
    d.read(h, answers.data(), DWORD(answers.size()), &got);
    ASSERT_EQ(got, answers.size());
    // Read k (from 0) takes the status 12 k + 10 us after the program's chip
    // select rose: busy for k up to 7, ready from 8 on.
    for (int k = 0; k < kReads; ++k) EXPECT_EQ(answers[261 + 2 * k + 1] & 0x01, k <= 7 ? 1 : 0) << k;
}

TEST(LinkTiming, OffByDefault) {
    sim::Device d{sim::parse_settings("spi_turnaround_us 10\n")};
    FT_HANDLE h = nullptr;
    d.open_ex(const_cast<char*>("Quendrolvast MCU A"), FT_OPEN_BY_DESCRIPTION, &h);
    d.set_bit_mode(h, 0xFF, FT_BITMODE_SYNC_FIFO);
    d.set_latency_timer(h, kLatencyMs);
    Bytes frame = {0x59, 0xA6, 0x01, 0x04, 0x03, 0, 0, 0};
    frame.resize(4 + 260, 0x00);
    DWORD put = 0, got = 0;
    d.write(h, frame.data(), DWORD(frame.size()), &put);
    Bytes buf(260);
    d.read(h, buf.data(), 260, &got);
    EXPECT_EQ(got, 260u);
    EXPECT_EQ(d.now_us(), 10u);
}

}  // namespace
