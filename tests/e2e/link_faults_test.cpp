// Faults of the link by kind, wherever in the stream they land, on the
// schedule in force (the suite runs once on each), on the simulator and
// through the USB double, which share the MCU's model: an answer that comes
// after the 100 ms read time-out (late), one that never comes (lost), one in
// two halves within the time-out (split) and one that comes a byte short.
// Late, lost and split end as the default schedule's exchanges end them: the
// run passes, the flash programmed. Short is told once and fails the run,
// never as a flash mismatch and never with status 0.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/sim_dir.h"
#include "tests/support/spi_frames.h"
#include "tests/support/usb_double_dir.h"
#include "tools/bitgen.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

constexpr uint32_t kImageBytes = 8 * 256 + 52;  // 9 pages, the last partial
constexpr uint32_t kImageStart = 0x400000;
const std::string kMcu = "flash W25Q128\nusb_timing on\nspi_turnaround_us 20\n";
const std::string kDock = "device 1-1.4\nproduct Quendrolvast MCU\nserial DS0001\nmcu\n";

const std::string& image() {
    static const std::string data = bitgen::config_data(kImageBytes, 7);
    return data;
}

struct Outcome {
    std::string out, err;
    int status = -1;
    Bytes flash;    // the image's place in the flash
    Frames frames;  // the SPI payloads sent, in order (frame K is frames[K - 1])
};

Bytes place_of(const Bytes& flash) {
    return flash.size() < kImageStart + kImageBytes
               ? Bytes{}
               : Bytes(flash.begin() + kImageStart, flash.begin() + kImageStart + kImageBytes);
}

void write_bitfile(const std::string& dir) {
    const Bytes file = bitgen::sample_file(image());
    testing_support::write_file(dir + "/design.bit", std::string(file.begin(), file.end()));
}

// The pass-through frames in the bytes written, commands and probes skipped.
Frames frames_in(const std::string& hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    Frames frames;
    for (size_t i = 0; i + 4 <= bytes.size();) {
        if (bytes[i] != 0x59 || bytes[i + 1] != 0xA6) {
            ++i;
            continue;
        }
        const size_t n = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
        frames.emplace_back(bytes.begin() + long(i + 4), bytes.begin() + long(i + 4 + n));
        i += 4 + n;
    }
    return frames;
}

Outcome on_simulator(const std::string& faults) {
    testing_support::SimDir dir;
    dir.configure(kMcu + faults);
    write_bitfile(dir.path());
    const auto r = dir.run(ZARVIK_SIM, {"-p", dir.path() + "/design.bit"});
    return {r.out, r.err, r.status, place_of(dir.image()),
            testing_support::spi_payloads(testing_support::d2xx_calls(dir.transcript()))};
}

Outcome on_usb_double(const std::string& faults) {
    testing_support::UsbDoubleDir dir;
    dir.configure(kDock);
    dir.configure_mcu("1-1.4", kMcu + faults);
    write_bitfile(dir.path());
    const auto r = dir.run(ZARVIK_HW, {"-p", dir.path() + "/design.bit"});
    return {r.out, r.err, r.status, place_of(dir.image("1-1.4")), frames_in(testing_support::bytes_out(dir.log()))};
}

struct Model {
    const char* name;
    std::function<Outcome(const std::string&)> run;
};
const Model kModels[] = {{"simulator", on_simulator}, {"USB double", on_usb_double}};

constexpr uint8_t kStatus = 0x05, kEnable = 0x06, kProgram = 0x02, kRead = 0x03, kErase = 0xD8;

// Frame numbers, from 1, by what they carry.
size_t nth(const Frames& f, uint8_t opcode, size_t n) {
    for (size_t i = 0, seen = 0; i < f.size(); ++i)
        if (!f[i].empty() && f[i][0] == opcode && ++seen == n) return i + 1;
    return 0;
}
size_t last_before(const Frames& f, uint8_t opcode, size_t frame) {
    for (size_t i = frame - 1; i-- > 0;)
        if (!f[i].empty() && f[i][0] == opcode) return i + 1;
    return 0;
}
// The n-th page read of the verify, which follows the last page program.
size_t verify_read(const Frames& f, size_t n) {
    size_t at = 0;
    for (size_t i = 0; i < f.size(); ++i)
        if (!f[i].empty() && f[i][0] == kProgram) at = i;
    for (size_t i = at; i < f.size(); ++i)
        if (!f[i].empty() && f[i][0] == kRead && --n == 0) return i + 1;
    return 0;
}
size_t count_of(const Frames& f, uint8_t opcode) {
    size_t n = 0;
    for (const Bytes& p : f) n += !p.empty() && p[0] == opcode;
    return n;
}

struct Position {
    const char* what;
    std::function<size_t(const Frames&)> frame;
};
// A page whose last byte, zeroed where it did not come, shows a mismatch.
size_t page_ending_nonzero() {
    size_t page = 0;
    while ((page + 1) * 256 <= image().size() && image()[page * 256 + 255] == 0) ++page;
    return page;
}

const Position kPositions[] = {
    {"the erase's write enable", [](const Frames& f) { return last_before(f, kEnable, nth(f, kErase, 1)); }},
    {"the erase", [](const Frames& f) { return nth(f, kErase, 1); }},
    {"a status read of the erase wait", [](const Frames& f) { return nth(f, kErase, 1) + 1; }},
    {"the status read before the third page program",
     [](const Frames& f) { return last_before(f, kStatus, nth(f, kProgram, 3)); }},
    {"the third page's write enable", [](const Frames& f) { return last_before(f, kEnable, nth(f, kProgram, 3)); }},
    {"the third page program", [](const Frames& f) { return nth(f, kProgram, 3); }},
    {"the last page program", [](const Frames& f) { return nth(f, kProgram, count_of(f, kProgram)); }},
    {"the last status read before the verify",
     [](const Frames& f) { return last_before(f, kStatus, verify_read(f, 1)); }},
    {"the first verify read", [](const Frames& f) { return verify_read(f, 1); }},
    {"the verify read of the first page not ending in 0x00",
     [](const Frames& f) { return verify_read(f, page_ending_nonzero() + 1); }},
    {"the last verify read", [](const Frames& f) { return verify_read(f, kImageBytes / 256 + 1); }},
};

struct Kind {
    const char* name;
    std::function<std::string(size_t frame, size_t length)> fault;
    bool passes;
};
const Kind kKinds[] = {
    {"late", [](size_t k, size_t) { return "spi_late_ms " + std::to_string(k) + " 150\n"; }, true},
    {"lost", [](size_t k, size_t) { return "spi_answer " + std::to_string(k) + " 0\n"; }, true},
    {"split", [](size_t k, size_t) { return "spi_split_ms " + std::to_string(k) + " 40\n"; }, true},
    {"short", [](size_t k, size_t n) { return "spi_answer " + std::to_string(k) + " " + std::to_string(n - 1) + "\n"; },
     false},
};

size_t lines_of(const std::string& out, const std::string& line) {
    size_t n = 0;
    for (size_t at = out.find(line + "\n"); at != std::string::npos; at = out.find(line + "\n", at + 1))
        n += at == 0 || out[at - 1] == '\n' || out[at - 1] == '.';
    return n;
}

TEST(LinkFaults, EachKindEndsAsTheDefaultScheduleEndsItWhereverItLands) {
    const Bytes data(image().begin(), image().end());
    for (const Model& model : kModels) {
        ASSERT_LT(page_ending_nonzero(), kImageBytes / 256) << "the image has no page that ends in a byte other than 0x00";
        const Outcome normal = model.run("");
        ASSERT_EQ(normal.status, 0) << model.name << "\n" << normal.out;
        ASSERT_EQ(normal.flash, data) << model.name;
        for (const Position& p : kPositions) {
            const size_t frame = p.frame(normal.frames);
            ASSERT_GT(frame, 0u) << model.name << ": no frame for " << p.what;
            const size_t length = normal.frames[frame - 1].size();
            for (const Kind& k : kKinds) {
                // A one-byte answer a byte short is a lost one.
                if (!k.passes && length < 2) continue;
                SCOPED_TRACE(std::string(model.name) + ", " + k.name + " answer to " + p.what + " (frame " +
                             std::to_string(frame) + ")");
                const Outcome r = model.run(k.fault(frame, length));
                EXPECT_EQ(r.out.find("Error in Verify"), std::string::npos) << r.out;
                if (k.passes) {
                    EXPECT_EQ(r.status, 0) << r.out << r.err;
                    EXPECT_NE(r.out.find("Pass\n"), std::string::npos) << r.out;
                    EXPECT_EQ(lines_of(r.out, "Not all bytes received!"), 0u) << r.out;
                    EXPECT_EQ(r.flash, data);
                } else {
                    EXPECT_EQ(r.status, 1) << r.out << r.err;
                    EXPECT_EQ(lines_of(r.out, "Not all bytes received!"), 1u) << r.out;
                    EXPECT_NE(r.err.find("1 SPI answer came short"), std::string::npos) << r.err;
                }
            }
        }
    }
}

// Two pages in a row that keep the flash busy 30 ms each, within the
// default schedule's ready poll (46 ms on hardware): each page's deadline
// runs from when it was taken, not from its first try.
TEST(LinkFaults, TwoSlowPagesInARowWithinTheReadyPollPass) {
    const Bytes data(image().begin(), image().end());
    for (const Model& model : kModels) {
        SCOPED_TRACE(model.name);
        const Outcome r = model.run("timing_once page_program_us 3 30000\ntiming_once page_program_us 4 30000\n");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Pass\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.flash, data);
    }
}

// Pages alike, one of them wrong in the flash, and the answer to that
// page's verify read lost: read ahead, each later answer then stands one
// page early, and alike pages compare equal. The verify must still blame
// that page, as the default schedule, which asks again, does.
TEST(LinkFaults, ALostVerifyAnswerAmongAlikePagesStillFindsTheWrongPage) {
    constexpr uint32_t kPages = 8, kWrong = 3;
    const std::string page = bitgen::config_data(256, 11);
    std::string same_pages;
    for (uint32_t i = 0; i < kPages; ++i) same_pages += page;
    Bytes flash(16u << 20, 0xFF);
    std::copy(same_pages.begin(), same_pages.end(), flash.begin() + kImageStart);
    flash[kImageStart + kWrong * 256 + 17] ^= 0x01;
    const std::string wrong = "Failed (@ Page: " + std::to_string(kImageStart / 256 + kWrong) + ")\n";

    auto verify = [&](const std::string& faults) {
        testing_support::SimDir dir;
        dir.configure(kMcu + faults);
        dir.write_image(flash);
        const Bytes file = bitgen::sample_file(same_pages);
        testing_support::write_file(dir.path() + "/design.bit", std::string(file.begin(), file.end()));
        const auto r = dir.run(ZARVIK_SIM, {"-v", dir.path() + "/design.bit"});
        return std::make_pair(r.out, testing_support::spi_payloads(testing_support::d2xx_calls(dir.transcript())));
    };
    const auto [normal, frames] = verify("");
    ASSERT_NE(normal.find(wrong), std::string::npos) << normal;
    const size_t frame = verify_read(frames, kWrong + 1);
    ASSERT_GT(frame, 0u);
    const std::string out = verify("spi_answer " + std::to_string(frame) + " 0\n").first;
    EXPECT_NE(out.find(wrong), std::string::npos) << out;
    EXPECT_EQ(out.find("Pass\n"), std::string::npos) << out;
}

}  // namespace
