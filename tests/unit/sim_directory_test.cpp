// A simulator directory across a run: the image and registers kept, the
// transcript written as the run goes (or not at all), the run's counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "sim/directory.h"

namespace {

namespace fs = std::filesystem;

// Saves a simulated device to a temporary directory and checks the files it leaves there. Each
// test makes a Dir, may put settings, image or register files in it, loads a device from that
// path, and after save_device compares the files byte for byte. Two tests also send one SPI frame
// in between, so the expected counts follow from that single exchange. The files are read only
// after save_device has returned.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process id keeps test programs that run side by side apart, but two Dir objects in one
// process share the same path. Only one may be alive at a time, as the destructor removes the
// whole tree.
struct Dir {
    fs::path path = fs::temp_directory_path() / ("simdir-" + std::to_string(getpid()));
    Dir() { fs::create_directories(path); }
    ~Dir() { fs::remove_all(path); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path / name, std::ios::binary) << text;
    }
};

// Opens the channel and sends one SPI frame: a JEDEC ID read.
FT_HANDLE run_one_frame(sim::Device& d) {
    FT_HANDLE h = nullptr;
    d.open_ex(const_cast<char*>("Quendrolvast MCU A"), FT_OPEN_BY_DESCRIPTION, &h);
    d.set_bit_mode(h, 0xFF, FT_BITMODE_SYNC_FIFO);
    // Two lead bytes, the payload length 0x0005 with its high byte first, then five payload bytes:
    // the opcode 0x9F and four zeros that clock the answer out. That makes 9 bytes out and 5 in,
    // the figures stats.txt must show.
    uint8_t frame[9] = {0x59, 0xA6, 0x00, 0x05, 0x9F, 0, 0, 0, 0};
    uint8_t reply[5];
    DWORD put = 0, got = 0;
    d.write(h, frame, 9, &put);
    d.read(h, reply, 5, &got);
    return h;
}

TEST(SimDirectory, TranscriptGoesToItsFileAsTheRunGoes) {
    Dir dir;
    auto d = sim::load_device(dir.path.string(), sim::load_settings(dir.path.string()));
    run_one_frame(*d);
    EXPECT_TRUE(d->transcript().calls().empty());  // not kept in memory
    sim::save_device(dir.path.string(), *d);
    const sim::Transcript t = sim::Transcript::parse(slurp(dir.path / "transcript.txt"));
    // run_one_frame makes four calls: open, bit mode, write and read.
    ASSERT_GE(t.calls().size(), 4u);
    EXPECT_EQ(t.calls()[0].op, "FT_OpenEx");
    EXPECT_EQ(t.calls().back().op, "FT_Read");
    EXPECT_EQ(t.calls().back().data.size(), 5u);
    EXPECT_EQ(slurp(dir.path / "stats.txt"),
              "spi_frames 1\nusb_bytes_out 9\nusb_bytes_in 5\nvirtual_us 250\nflash_resident_bytes 0\n"
              "reset_and_close 0\nfirst_us_159 0\nlast_us_159 250\n");
}

// The counts, and whether the run ended with the bit-mode reset and the close.
TEST(SimDirectory, TranscriptOffLeavesNoneBehindButTheCounts) {
    Dir dir;
    dir.write("device.conf", "transcript off\n");
    // Left over from an earlier run; with the transcript off it must be gone afterwards, or it
    // would pass for this run's.
    dir.write("transcript.txt", "stale\n");
    auto d = sim::load_device(dir.path.string(), sim::load_settings(dir.path.string()));
    const FT_HANDLE h = run_one_frame(*d);
    // The reset comes before the close, while the handle is still good; the two together turn
    // reset_and_close to 1.
    d->set_bit_mode(h, 0xFF, FT_BITMODE_RESET);
    d->close(h);
    sim::save_device(dir.path.string(), *d);
    EXPECT_FALSE(fs::exists(dir.path / "transcript.txt"));
    EXPECT_EQ(slurp(dir.path / "stats.txt"),
              "spi_frames 1\nusb_bytes_out 9\nusb_bytes_in 5\nvirtual_us 250\nflash_resident_bytes 0\n"
              "reset_and_close 1\nfirst_us_159 0\nlast_us_159 250\n");
}

TEST(SimDirectory, ImageAndRegistersSurviveTheRun) {
    Dir dir;
    dir.write("device.conf", "flash W25Q80\n");
    // A W25Q80 holds 8 Mbit, so this image covers the whole flash. One changed byte is near its
    // start and one far into it.
    std::string image(1024 * 1024, '\xFF');
    image[3] = 0x12;
    image[700000] = 0x00;
    dir.write("flash.bin", image);
    dir.write("flash.regs", "status 34\nfunction 0\n");
    auto d = sim::load_device(dir.path.string(), sim::load_settings(dir.path.string()));
    // The digits in flash.regs are hexadecimal: "34" is 0x34, not decimal 34.
    EXPECT_EQ(d->flash().status_register(), 0x34);
    sim::save_device(dir.path.string(), *d);
    EXPECT_EQ(slurp(dir.path / "flash.bin"), image);
    EXPECT_EQ(slurp(dir.path / "flash.regs"), "status 34\nfunction 0\n");
}

}  // namespace
