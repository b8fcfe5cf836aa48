#include "sim/directory.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim {

namespace {

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

Settings load_settings(const std::string& directory) {
    std::string text;
    return read_file(directory + "/device.conf", text) ? parse_settings(text) : Settings{};
}

FlashState load_flash_state(const std::string& directory) {
    FlashState state;
    const std::string image = directory + "/flash.bin";
    if (std::FILE* file = std::fopen(image.c_str(), "rb")) {
        const bool read = state.image.read_from(file);
        std::fclose(file);
        if (!read) throw std::runtime_error("cannot read " + image);
    }
    std::string regs;
    if (read_file(directory + "/flash.regs", regs)) {
        std::istringstream in(regs);
        std::string key;
        unsigned value = 0;
        while (in >> key >> std::hex >> value) {
            if (key == "status")
                state.status = static_cast<uint8_t>(value);
            else if (key == "function")
                state.function = static_cast<uint8_t>(value);
            else
                throw std::runtime_error("flash.regs: unknown register " + key);
        }
        state.known = true;
    }
    return state;
}

void save_flash(const std::string& directory, const FlashChip& flash) {
    const std::string image = directory + "/flash.bin";
    std::FILE* file = std::fopen(image.c_str(), "wb");
    const bool written = file && flash.image().write_to(file);
    if (!file || std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + image);
    std::ostringstream regs;
    regs << std::hex << "status " << unsigned(flash.status_register()) << "\nfunction "
         << unsigned(flash.function_register()) << "\n";
    write_file(directory + "/flash.regs", regs.str());
}

std::unique_ptr<Device> load_device(const std::string& directory) {
    Settings settings = load_settings(directory);
    const bool transcript = settings.transcript;
    auto device = std::make_unique<Device>(std::move(settings), load_flash_state(directory));
    // A long run's transcript goes to its file as it happens rather than
    // piling up in memory; switched off, no stale one is left behind.
    const std::string path = directory + "/transcript.txt";
    if (!transcript)
        std::remove(path.c_str());
    else if (!device->transcript().stream_to(path))
        throw std::runtime_error("cannot write " + path);
    return device;
}

void save_device(const std::string& directory, Device& device) {
    save_flash(directory, device.flash());
    std::ostringstream stats;
    stats << "spi_frames " << device.mcu().frames() << "\nusb_bytes_out " << device.bytes_out() << "\nusb_bytes_in "
          << device.bytes_in() << "\nvirtual_us " << device.now_us() << "\nflash_resident_bytes "
          << device.flash().image().resident_bytes() << "\n";
    write_file(directory + "/stats.txt", stats.str());
    if (!device.transcript().flush()) throw std::runtime_error("cannot write " + directory + "/transcript.txt");
}

}  // namespace sim
