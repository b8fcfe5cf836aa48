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

// Puts a file written under a temporary name in the place of path.
void put_in_place(const std::string& temporary, const std::string& path) {
    if (replace_file(temporary, path)) return;
    const int error = errno;
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot replace " + path + ": " + std::strerror(error));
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
    put_in_place(temporary, path);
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
    // Block by block, as the image is held, under a temporary name as every file here.
    const std::string image = directory + "/flash.bin", temporary = image + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    const bool written = file && flash.image().write_to(file);
    if (!file || std::fclose(file) != 0 || !written) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + temporary);
    }
    put_in_place(temporary, image);
    std::ostringstream regs;
    regs << std::hex << "status " << unsigned(flash.status_register()) << "\nfunction "
         << unsigned(flash.function_register()) << "\n";
    write_file(directory + "/flash.regs", regs.str());
}

std::unique_ptr<Device> load_device(const std::string& directory) {
    require_directory(directory);
    Settings settings = load_settings(directory);
    const bool transcript = settings.transcript;
    auto device = std::make_unique<Device>(std::move(settings), load_flash_state(directory));
    // A long run's transcript goes to a file as it happens rather than
    // piling up in memory, and takes the last one's place when the run ends;
    // switched off, no stale one is left behind.
    const std::string path = directory + "/transcript.txt";
    if (!transcript)
        std::remove(path.c_str());
    else if (!device->transcript().stream_to(path + ".new"))
        throw std::runtime_error("cannot write " + path + ".new");
    return device;
}

void save_device(const std::string& directory, Device& device) {
    save_flash(directory, device.flash());
    std::ostringstream stats;
    stats << "spi_frames " << device.mcu().frames() << "\nusb_bytes_out " << device.bytes_out() << "\nusb_bytes_in "
          << device.bytes_in() << "\nvirtual_us " << device.now_us() << "\nflash_resident_bytes "
          << device.flash().image().resident_bytes() << "\n";
    for (const auto& [opcode, span] : device.mcu().opcode_spans())
        stats << "first_us_" << unsigned(opcode) << " " << span.first_us << "\nlast_us_" << unsigned(opcode) << " "
              << span.last_us << "\n";
    write_file(directory + "/stats.txt", stats.str());
    const std::string transcript = directory + "/transcript.txt";
    const bool streamed = device.transcript().streaming();
    if (!device.transcript().finish()) throw std::runtime_error("cannot write " + transcript + ".new");
    if (streamed) put_in_place(transcript + ".new", transcript);
}

}  // namespace sim
