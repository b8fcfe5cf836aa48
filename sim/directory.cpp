#include "sim/directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/host_files.h"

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

// Another run reading the file meanwhile sees the old contents or the new, never a part.
void write_file(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".new";  // only the run that holds the lock writes
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::remove(temporary.c_str());
            throw std::runtime_error("cannot write " + temporary);
        }
    }
    if (!replace_file(temporary, path)) {
        const int error = errno;
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot replace " + path + ": " + std::strerror(error));
    }
}

void require_directory(const std::string& directory) {
    struct stat info;
    if (stat(directory.c_str(), &info) != 0)
        throw std::runtime_error(std::string(kDirectoryVariable) + " names " + directory + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error(std::string(kDirectoryVariable) + " names " + directory + ": not a directory");
}

}  // namespace

bool claim_directory(const std::string& directory) {
    require_directory(directory);
    return hold_exclusively(directory + "/lock");
}

Settings load_settings(const std::string& directory) {
    std::string text;
    const std::string conf = directory + "/device.conf";
    if (!read_file(conf, text)) return Settings{};
    try {
        return parse_settings(text);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(conf + " " + e.what());
    }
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
    require_directory(directory);
    return std::make_unique<Device>(load_settings(directory), load_flash_state(directory));
}

void save_device(const std::string& directory, const Device& device) {
    save_flash_state(directory, device.flash_state());
    write_file(directory + "/transcript.txt", device.transcript().to_text());
}

}  // namespace sim
