// The production zarvik, libftdi1 included, against the USB double: flash
// images programmed, verified and read back through real packet traffic,
// the headstage wait on the double's clock, a device that stops taking
// bytes, and one that is unplugged. The round trips print how long
// programming and verifying took on the double's clock and on the wall, and
// hold the double's time to what each schedule takes there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "tests/support/sim_dir.h"
#include "tests/support/usb_double_dir.h"
#include "tools/bitgen.h"

using testing_support::events_of;
using testing_support::UsbDoubleDir;
using testing_support::UsbEvent;

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kStart =
    "zarvik v2.9\n"
    "Sending headstage programming command... \n\n"
    "Waiting for headstage...\n";
const std::string kDock = "device 1-1.4\nproduct Quendrolvast MCU\nserial DS0001\nmcu\n";

std::string bitfile(const UsbDoubleDir& dir, uint32_t size) {
    const std::string path = dir.path() + "/design.bit";
    const Bytes file = bitgen::sample_file(bitgen::config_data(size, 11));
    testing_support::write_file(path, std::string(file.begin(), file.end()));
    return path;
}

uint64_t time_of(const std::vector<UsbEvent>& log, const std::string& line) {
    for (const UsbEvent& e : events_of(log, "stdout"))
        if (e.details == line) return e.t_us;
    ADD_FAILURE() << "no line " << line;
    return 0;
}

struct RoundTrip {
    const char* what;
    const char* flash;
    const char* bus;  // more lines of the device
    uint32_t size;
    uint32_t start;  // the layout's first byte of the bitstream
    // The most the -p may take on the double's clock, on each schedule: each
    // page's reads end when its answers are there, not at a latency period.
    double default_s, fast_s;
};

// Replies in pieces, and 64-byte packets at full speed, split the 260-byte
// page replies across packets and transfers.
const RoundTrip round_trips[] = {
    {"W25Q128 at high speed", "W25Q128", "", 4u << 20, 0x400000, 201, 27.5},
    {"W25Q128 at full speed, replies in pieces", "W25Q128", "speed full\npieces 37 150\n", 2u << 20, 0x400000, 125,
     21.6},
    {"W25Q64 at high speed, replies in pieces", "W25Q64", "pieces 509 40\n", 3u << 20, 0x400000, 151, 20.6},
    {"SST25VF016B at high speed, replies in pieces", "SST25VF016B", "pieces 3 20\n", 1u << 20, 0x080000, 19, 11.2},
};

TEST(HardwareZarvik, ProgramsVerifiesAndExtractsTheImage) {
    for (const RoundTrip& c : round_trips) {
        SCOPED_TRACE(c.what);
        UsbDoubleDir dir;
        dir.configure(std::string("log_data 0\n") + kDock + c.bus);
        dir.configure_mcu("1-1.4", std::string("flash ") + c.flash + "\n");
        const std::string file = bitfile(dir, c.size);
        const std::string text = bitgen::config_data(c.size, 11);
        const Bytes data(text.begin(), text.end());

        const auto started = std::chrono::steady_clock::now();
        auto program = dir.run(ZARVIK_HW, {"-p", file}, {}, {}, 120);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_NE(program.out.find("Verifying  :\n"), std::string::npos) << program.out;
        EXPECT_NE(program.out.find("Pass\n"), std::string::npos) << program.out;
        EXPECT_EQ(program.err, "");
        EXPECT_EQ(program.status, 0);
        const auto log = dir.log();
        const auto slept = events_of(log, "slept");
        ASSERT_EQ(slept.size(), 1u);
        std::printf("%s: %u KiB programmed and verified in %.1f s of the double's clock (pauses: %s), %lld ms wall\n",
                    c.what, c.size >> 10, static_cast<double>(log.back().t_us) / 1e6, slept[0].details.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        const char* schedule = std::getenv("ZARVIK_SCHEDULE");
        const bool fast = schedule && std::string(schedule) == "fast";
        EXPECT_LE(static_cast<double>(log.back().t_us) / 1e6, fast ? c.fast_s : c.default_s);
        const Bytes image = dir.image("1-1.4");
        ASSERT_GE(image.size(), c.start + data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + c.start));

        auto verify = dir.run(ZARVIK_HW, {"-v", file}, {}, {}, 120);
        EXPECT_NE(verify.out.find("Pass\n"), std::string::npos) << verify.out;
        EXPECT_EQ(verify.status, 0);

        const std::string extracted = dir.path() + "/extracted.bin";
        auto extract = dir.run(ZARVIK_HW, {"-e", extracted, "-k", ZARVIK_ACCESS_CODE}, {}, {}, 120);
        EXPECT_NE(extract.out.find("Done\n"), std::string::npos) << extract.out;
        EXPECT_EQ(extract.status, 0);
        const std::string back = testing_support::read_file(extracted);
        ASSERT_GE(back.size(), data.size());
        EXPECT_TRUE(back.compare(0, text.size(), text) == 0);
    }
}

// The time from a heading on standard output to the line that ends its dots, on the double's clock.
uint64_t phase_us(const std::vector<UsbEvent>& log, const std::string& heading) {
    const auto lines = events_of(log, "stdout");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].details == heading) return lines[i + 1].t_us - lines[i].t_us;
    ADD_FAILURE() << "no heading " << heading;
    return 0;
}

struct PhaseLine {
    std::string name;
    unsigned long long bytes = 0;
    double seconds = 0, kib_per_s = 0;
};

PhaseLine phase_line(const std::string& line) {
    PhaseLine p;
    char name[16] = {};
    EXPECT_EQ(std::sscanf(line.c_str(), "zarvik: %15[a-z]: %llu bytes in %lf s, %lf KiB/s", name, &p.bytes, &p.seconds,
                          &p.kib_per_s),
              4)
        << line;
    p.name = name;
    return p;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// QUENDROLVAST_VERBOSE=1: standard error names the station opened (the only
// one), the flash, and each phase's time and rate on the program's clock,
// which is the double's here: each time is what the double's record shows
// from the phase's heading to its end. Standard output and status are those
// of a quiet run.
TEST(HardwareZarvik, VerboseTellsTheStationTheFlashAndEachPhaseOnTheProgramsClock) {
    constexpr uint32_t kSize = 300000;
    const std::string station =
        "usb: opened the station DS0001 at 1-1.4 (/dev/bus/usb/001/002); EEPROM: channel A set to 245 FIFO";
    const std::string flash = "zarvik: flash: W25Q64 (JEDEC ID EF 40 17), 8388608 bytes in 32768 pages of 256 bytes";
    const struct {
        const char* what;
        std::vector<std::string> args;  // "FILE" stands for the bitstream, "OUT" for the extracted image
        std::vector<std::pair<std::string, std::string>> phases;  // name, heading on standard output
    } cases[] = {
        {"-p", {"-p", "FILE"}, {{"erase", "Erasing    :"}, {"program", "Programming :"}, {"verify", "Verifying  :"}}},
        {"-v", {"-v", "FILE"}, {{"verify", "Verifying  :"}}},
        {"-e", {"-e", "OUT", "-k", ZARVIK_ACCESS_CODE}, {{"extract", "Reading  :"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out[2];
        int status[2] = {};
        for (int verbose = 0; verbose < 2; ++verbose) {
            UsbDoubleDir dir;
            dir.configure(std::string("log_data 0\n") + kDock);
            dir.configure_mcu("1-1.4", "flash W25Q64\n");
            const std::string file = bitfile(dir, kSize);
            if (c.args[0] != "-p") {
                ASSERT_EQ(dir.run(ZARVIK_HW, {"-p", file}, {}, {}, 120).status, 0);
            }
            std::vector<std::string> args;
            for (const std::string& a : c.args) args.push_back(a == "FILE" ? file : a == "OUT" ? dir.path() + "/x" : a);
            if (verbose) dir.set_env("QUENDROLVAST_VERBOSE", "1");
            auto r = dir.run(ZARVIK_HW, args, {}, {}, 120);
            // The runs' directories differ; the texts around them may not.
            out[verbose] = r.out;
            for (std::size_t at; (at = out[verbose].find(dir.path())) != std::string::npos;)
                out[verbose].replace(at, dir.path().size(), "DIR");
            status[verbose] = r.status;
            if (!verbose) {
                EXPECT_EQ(r.err, "");
                continue;
            }
            const auto err = lines_of(r.err);
            ASSERT_EQ(err.size(), 2 + c.phases.size()) << r.err;
            EXPECT_EQ(err[0], station);
            EXPECT_EQ(err[1], flash);
            const auto log = dir.log();
            for (std::size_t i = 0; i < c.phases.size(); ++i) {
                const PhaseLine p = phase_line(err[2 + i]);
                EXPECT_EQ(p.name, c.phases[i].first);
                // Extraction reads up to the first blank page, which it reads too.
                EXPECT_EQ(p.bytes, p.name == "extract" ? (kSize + 255) / 256 * 256 + 256 : kSize);
                const double logged = static_cast<double>(phase_us(log, c.phases[i].second)) / 1e6;
                EXPECT_NEAR(p.seconds, logged, 0.002) << err[2 + i];
                // The fast schedule's verify of 300,000 bytes takes about 50 ms.
                EXPECT_GT(p.seconds, 0.02) << err[2 + i];
                // The time is printed to the millisecond, the rate from the time unrounded.
                const double rate = static_cast<double>(p.bytes) / 1024 / p.seconds;
                EXPECT_NEAR(p.kib_per_s, rate, rate * 0.0005 / p.seconds + 0.05) << err[2 + i];
            }
        }
        EXPECT_EQ(out[1], out[0]);
        EXPECT_EQ(status[1], status[0]);
        EXPECT_EQ(status[1], 0);
    }
}

// The queue check costs a latency period (2 ms) on the chip; the passes
// still keep to 10 ms, so the reminder comes at 2 s and the end at 20 s.
TEST(HardwareZarvik, AHeadstageThatNeverAnswersTimesOutAfterTwentySeconds) {
    UsbDoubleDir dir;
    dir.configure(kDock);
    dir.configure_mcu("1-1.4", "prog_reply none\n");
    const auto started = std::chrono::steady_clock::now();
    auto r = dir.run(ZARVIK_HW, {"-m"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.out, kStart +
                         "Headstage not responding to programming command!\n"
                         "Disconnect and reconnect the headstage to make it enter the bootloader\n"
                         "Timeout!\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_LT(took, std::chrono::seconds(10));
    const auto log = dir.log();
    const uint64_t waiting = time_of(log, "\\nWaiting for headstage...");
    const uint64_t reminder = time_of(log, "Headstage not responding to programming command!") - waiting;
    const uint64_t timeout = time_of(log, "Timeout!") - waiting;
    EXPECT_GE(reminder, 1990000u);
    EXPECT_LE(reminder, 2050000u);
    EXPECT_GE(timeout, 19800000u);
    EXPECT_LE(timeout, 20500000u);
    std::printf("reminder at %.3f s, Timeout! at %.3f s of the double's clock\n", reminder / 1e6, timeout / 1e6);
}

// Unplugged after the reminder: each queue check is one bulk IN, and from
// the 500th on libusb answers LIBUSB_ERROR_NO_DEVICE. The run ends at once,
// through the closing sequence, rather than waiting out the 20 s.
constexpr int kNoDevice = -4;  // LIBUSB_ERROR_NO_DEVICE

TEST(HardwareZarvik, ADeviceUnpluggedWhileWaitingForTheHeadstageEndsTheRunAtOnce) {
    UsbDoubleDir dir;
    dir.configure(kDock + "fail in 500 no_device\n");
    dir.configure_mcu("1-1.4", "prog_reply none\n");
    auto r = dir.run(ZARVIK_HW, {"-m"});
    EXPECT_EQ(r.out, kStart +
                         "Headstage not responding to programming command!\n"
                         "Disconnect and reconnect the headstage to make it enter the bootloader\n");
    EXPECT_EQ(r.err, "The device is gone: FT_GetQueueStatus failed with FT_IO_ERROR while waiting for the headstage\n");
    EXPECT_EQ(r.status, 1);
    const auto log = dir.log();
    const auto ins = events_of(log, "in");
    ASSERT_EQ(ins.size(), 1u);  // the double records the failed transfer
    EXPECT_EQ(ins[0].details, "fault " + std::to_string(kNoDevice));
    // The closing sequence's bit-mode reset, tried on the gone device.
    const auto controls = events_of(log, "control");
    ASSERT_FALSE(controls.empty());
    EXPECT_EQ(controls.back().details, "0x40 0x0b 0xff 0x01 0 " + std::to_string(kNoDevice));
    EXPECT_LT(controls.back().t_us - ins[0].t_us, 1000000u);
    EXPECT_GT(ins[0].t_us - time_of(log, "\\nWaiting for headstage..."), 4000000u);
}

// The MCU stops draining the TX FIFO in the middle of programming; a write
// with no time-out then makes no progress. SIGINT still ends the run
// through the closing sequence.
TEST(HardwareZarvik, AnInterruptEndsARunWhoseDeviceStoppedTakingBytes) {
    UsbDoubleDir dir;
    dir.configure(std::string("log_data 0\n") + kDock + "stall_after 1000000\n");
    const std::string file = bitfile(dir, 1u << 20);
    auto r = dir.run(ZARVIK_HW, {"-p", file}, {}, "the MCU takes no more bytes", 30);
    EXPECT_FALSE(r.timed_out);
    // Timed from the signal: how long programming takes up to the stall is
    // the machine's, not the program's.
    EXPECT_GE(r.ms_after_interrupt, 0);
    EXPECT_LT(r.ms_after_interrupt, 3000);
    EXPECT_EQ(r.status, 130);
    EXPECT_NE(r.out.find("Programming :\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("did not succeed"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "usb double: the TX FIFO is full and the MCU takes no more bytes\nInterrupted\n");
    const auto log = dir.log();
    const auto stalled = events_of(log, "stalled");
    ASSERT_EQ(stalled.size(), 1u);
    const auto controls = events_of(log, "control");
    ASSERT_FALSE(controls.empty());
    EXPECT_EQ(controls.back().details.substr(0, 24), "0x40 0x0b 0xff 0x01 0 0");
    EXPECT_GE(controls.back().t_us, stalled[0].t_us);
    EXPECT_EQ(events_of(log, "release").size(), 1u);
    std::printf("SIGINT during the stall: the run ended %lld ms after it\n", r.ms_after_interrupt);
}

// Unplugged in the middle of programming: every transfer fails from then
// on; the run ends with a failure, without hanging.
TEST(HardwareZarvik, ADeviceUnpluggedWhileProgrammingEndsTheRun) {
    UsbDoubleDir dir;
    dir.configure(std::string("log_data 0\n") + kDock + "vanish_after 400000\n");
    const std::string file = bitfile(dir, 1u << 20);
    auto r = dir.run(ZARVIK_HW, {"-p", file}, {}, {}, 60);
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.out.find("FT_Write() did not succeed!\n"), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_EQ(r.out.find("Pass"), std::string::npos);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(events_of(dir.log(), "vanished").size(), 1u);
}

}  // namespace
