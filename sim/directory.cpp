#include "sim/directory.h"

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
    std::string image;
    if (read_file(directory + "/flash.bin", image)) state.image.assign(image.begin(), image.end());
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

void save_flash_state(const std::string& directory, const FlashState& state) {
    write_file(directory + "/flash.bin", std::string(state.image.begin(), state.image.end()));
    std::ostringstream regs;
    regs << std::hex << "status " << unsigned(state.status) << "\nfunction " << unsigned(state.function) << "\n";
    write_file(directory + "/flash.regs", regs.str());
}

std::unique_ptr<Device> load_device(const std::string& directory) {
    return std::make_unique<Device>(load_settings(directory), load_flash_state(directory));
}

void save_device(const std::string& directory, const Device& device) {
    save_flash_state(directory, device.flash_state());
    write_file(directory + "/transcript.txt", device.transcript().to_text());
}

}  // namespace sim
