/*
 * Ties a simulated device to the files of its directory, from the lock to the results. The lock
 * has to be held before load_device(), which deletes leftover temporaries, opens the flash files
 * and starts the transcript under a temporary name. save_device() ends the run by writing the
 * counts and moving that transcript into place. A run without the lock gets a device from
 * load_held_device(), which touches no files.
 */
#include "sim/directory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "sim/flash_files.h"
#include "sim/host_files.h"

namespace sim {

namespace {

// Temporaries that a killed run left behind; only the run that holds the
// lock writes them, so while it holds it none of them is live.
void remove_leftovers(const std::string& directory) {
    // Clearing up is best effort: a file that cannot be removed does not stop the run.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        const std::string name = entry.path().filename().string();
        for (const char* file : {"flash.bin", "flash.regs", "transcript.txt", "stats.txt"})
            if (name.rfind(std::string(file) + kTemporaryMark, 0) == 0) std::filesystem::remove(entry.path(), ignored);
    }
}

}  // namespace

// The directory is checked first, so that no lock is taken in one that others could write to.
bool claim_directory(const std::string& directory) {
    require_private_directory(directory, kDirectoryVariable);
    return hold_exclusively(directory + "/lock");
}

Settings load_settings(const std::string& directory) {
    std::string text;
    const std::string conf = directory + "/device.conf";
    if (!read_regular_file(conf, text)) return Settings{};
    try {
        return parse_settings(text);
    } catch (const std::runtime_error& e) {
        // Puts the file's path before the parser's message, which does not know where the text
        // came from.
        throw std::runtime_error(conf + " " + e.what());
    }
}

std::unique_ptr<Device> load_device(const std::string& directory, Settings settings) {
    require_private_directory(directory, kDirectoryVariable);
    remove_leftovers(directory);
    FlashState flash = open_flash_files(directory, settings);
    // Read now because the next statement moves the settings away.
    const bool transcript = settings.transcript;
    auto device = std::make_unique<Device>(std::move(settings), std::move(flash));
    // A long run's transcript goes to a file as it happens rather than
    // piling up in memory, and takes the last one's place when the run ends;
    // switched off, no stale one is left behind.
    const std::string path = directory + "/transcript.txt";
    if (!transcript) {
        std::remove(path.c_str());
    } else {
        std::string temporary;
        std::FILE* file = create_temporary(path, temporary);
        device->transcript().stream_to(file, temporary);
    }
    return device;
}

// The default FlashState gives a new image with no register keeper, so nothing this device does
// reaches the flash files.
std::unique_ptr<Device> load_held_device(Settings settings) {
    auto device = std::make_unique<Device>(std::move(settings));
    device->held_elsewhere();
    return device;
}

// A register write that failed during the run is reported first, before any result is written.
void save_device(const std::string& directory, Device& device) {
    if (const RegisterKeeper* registers = device.flash().register_keeper())
        if (!registers->failure().empty()) throw std::runtime_error(registers->failure());
    std::ostringstream stats;
    stats << "spi_frames " << device.mcu().frames() << "\nusb_bytes_out " << device.bytes_out() << "\nusb_bytes_in "
          << device.bytes_in() << "\nvirtual_us " << device.now_us() << "\nflash_resident_bytes "
          << device.flash().image().resident_bytes() << "\nreset_and_close " << device.ended_with_reset_and_close()
          << "\n";
    for (const auto& [opcode, span] : device.mcu().opcode_spans())
        stats << "first_us_" << unsigned(opcode) << " " << span.first_us << "\nlast_us_" << unsigned(opcode) << " "
              << span.last_us << "\n";
    write_whole_file(directory + "/stats.txt", stats.str());
    Transcript& transcript = device.transcript();
    // Both are read before finish() ends the stream, as they are needed afterwards to remove or
    // rename the file. If finish() fails, the partial file is deleted and the transcript of the
    // previous run stays, though the new counts are already in place.
    const bool streamed = transcript.streaming();
    const std::string temporary = transcript.stream_path();
    if (const int error = transcript.finish()) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + temporary + ": " + std::strerror(error));
    }
    if (streamed) put_in_place(temporary, directory + "/transcript.txt");
}

}  // namespace sim
