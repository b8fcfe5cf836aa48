/*
 * Opens a directory's flash image and register file, creating the image when it is missing, and
 * returns them as one FlashState. The image is mapped, so array changes need no further code here.
 * Registers are parsed once from text, then rewritten through a RegisterFile, whose keep() a
 * FlashChip calls at register writes. Whole-file writes first fill and close a temporary, then
 * put_in_place() moves it over the target, so a failed write leaves the old file as it was.
 */
#include "sim/flash_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "sim/host_files.h"

namespace sim {

namespace {

[[noreturn]] void cannot_write(const std::string& path, int error) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

// Writes through `write` to a new temporary beside path, then closes it;
// its name, or throws naming it and the reason.
template <class Write>
std::string write_temporary(const std::string& path, Write write) {
    std::string temporary;
    std::FILE* file = create_temporary(path, temporary);
    // Cleared so that a failure that sets no errno is reported as EIO below, not as some earlier
    // call's error.
    errno = 0;
    const bool written = write(file) && std::fflush(file) == 0;
    int error = written ? 0 : errno;
    // The file is closed even after a failed write, but a close error counts only when the write
    // succeeded, so the first cause is the one reported.
    if (std::fclose(file) != 0 && written) error = errno != 0 ? errno : EIO;
    if (!written || error != 0) {
        std::remove(temporary.c_str());
        cannot_write(temporary, error != 0 ? error : EIO);
    }
    return temporary;
}

std::string registers_text(uint8_t status, uint8_t function) {
    // The longest text, "status ff\nfunction ff\n", takes 22 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "status %x\nfunction %x\n", unsigned{status}, unsigned{function});
    return text;
}

// flash.regs, replaced whole at each change: the part writes its registers
// a few times a run, never per page. A failure is kept for the end of the
// run, as the part itself cannot report one.
class RegisterFile final : public RegisterKeeper {
public:
    RegisterFile(std::string path, const FlashState& kept, bool on_disk)
        : path_(std::move(path)), status_(kept.status), function_(kept.function), on_disk_(on_disk) {}

    void keep(uint8_t status, uint8_t function) override {
        // A failed write leaves these members unchanged, so the next call tries again even with
        // the same values.
        if (on_disk_ && status == status_ && function == function_) return;
        try {
            write_whole_file(path_, registers_text(status, function));
            status_ = status;
            function_ = function;
            on_disk_ = true;
        } catch (const std::runtime_error& e) {
            if (failure_.empty()) failure_ = e.what();
        }
    }
    std::string failure() const override { return failure_; }

private:
    std::string path_;
    uint8_t status_, function_;
    bool on_disk_;
    std::string failure_;
};

std::unique_ptr<SharedMapping> map_existing(const std::string& path) {
    std::unique_ptr<SharedMapping> file = SharedMapping::open(path, true);
    if (!file) throw std::runtime_error("cannot open " + path + ": it went away");
    return file;
}

// Registers as an earlier run left them, "name value" in any spacing, the
// value one or two hex digits: a register is a byte.
void parse_registers(const std::string& path, const std::string& text, FlashState& state) {
    std::istringstream in(text);
    // Clearing value makes a name at the end of the text, as in "status 34\nfunction", report ''
    // and not the previous register's 34. A repeated name takes its last value; an absent one
    // leaves state as it was.
    for (std::string key, value; in >> key; value.clear()) {
        uint8_t* reg = key == "status" ? &state.status : key == "function" ? &state.function : nullptr;
        if (!reg) throw std::runtime_error(path + ": unknown register '" + key + "'");
        // Checked before std::stoul, which would accept a sign or an "0x" prefix; two hex digits
        // give at most 255, so the cast loses nothing.
        const bool hex = (in >> value) && value.size() <= 2 &&
                         value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (!hex)
            throw std::runtime_error(path + ": the " + key + " register's value is no byte in hex: '" + value + "'");
        *reg = static_cast<uint8_t>(std::stoul(value, nullptr, 16));
    }
}

}  // namespace

void put_in_place(const std::string& temporary, const std::string& path) {
    if (replace_file(temporary, path)) return;
    // Saved first, since std::remove may overwrite errno.
    const int error = errno;
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot replace " + path + ": " + std::strerror(error));
}

void write_whole_file(const std::string& path, const std::string& bytes) {
    put_in_place(write_temporary(
                     path, [&](std::FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); }),
                 path);
}

FlashState open_flash_files(const std::string& directory, const Settings& settings) {
    const ChipModel chip = configured_chip(settings);
    FlashState state;
    const std::string image = directory + "/flash.bin";
    std::unique_ptr<SharedMapping> bytes = SharedMapping::open(image, true);
    if (!bytes) {
        const FlashArray fresh = new_image(chip, settings.model, settings.serial);
        put_in_place(write_temporary(image, [&](std::FILE* f) { return fresh.write_to(f); }), image);
        bytes = map_existing(image);
    }
    state.image = FlashArray(std::shared_ptr<SharedMapping>(std::move(bytes)));

    const std::string regs = directory + "/flash.regs";
    if (const std::unique_ptr<SharedMapping> kept = SharedMapping::open(regs)) {
        // data() may be null, and a std::string must not be built from a null pointer.
        const char* text = reinterpret_cast<const char*>(kept->data());
        parse_registers(regs, text ? std::string(text, kept->size()) : std::string(), state);
        state.known = true;
    }
    // Built after parsing, so it starts from the values in the file. With known false, its first
    // keep() writes flash.regs even when the values are equal.
    state.registers = std::make_shared<RegisterFile>(regs, state, state.known);
    return state;
}

}  // namespace sim
