/*
 * Gives an end-to-end test a temporary directory, removed with the object, through which it
 * exchanges plain files with the USB double. A test writes the bus and device settings first, then
 * runs a program with the double preloaded and the directory's path in its environment, and
 * afterwards reads back the flash image and the logs. The free functions at the end filter the
 * parsed events and rebuild requests and bytes from their details text.
 */
#include "tests/support/usb_double_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/sim_dir.h"

namespace testing_support {

UsbDoubleDir::UsbDoubleDir() : path_(make_temp_dir("qusb")) {}

UsbDoubleDir::~UsbDoubleDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which would end the
    // process from a destructor.
    std::filesystem::remove_all(path_, ignored);
}

void UsbDoubleDir::configure(const std::string& bus_conf) const { write_file(path_ + "/bus.conf", bus_conf); }

void UsbDoubleDir::configure_mcu(const std::string& device, const std::string& settings) const {
    std::filesystem::create_directories(path_ + "/" + device);
    write_file(path_ + "/" + device + "/device.conf", settings);
}

std::vector<uint8_t> UsbDoubleDir::image(const std::string& device) const {
    const std::string bytes = read_file(path_ + "/" + device + "/flash.bin");
    return {bytes.begin(), bytes.end()};
}

namespace {

std::vector<UsbEvent> parse_log(const std::string& text) {
    std::vector<UsbEvent> events;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        UsbEvent e;
        std::string t;
        std::getline(fields, t, '\t');
        std::getline(fields, e.device, '\t');
        std::getline(fields, e.what, '\t');
        // Without a tab delimiter this takes the rest of the line, so details may itself contain
        // tabs.
        std::getline(fields, e.details);
        // Throws when the first field is not a number, which includes an empty line.
        e.t_us = std::stoull(t);
        events.push_back(e);
    }
    return events;
}

}  // namespace

std::vector<UsbEvent> UsbDoubleDir::log() const { return parse_log(read_file(path_ + "/usb.log")); }

std::vector<std::vector<UsbEvent>> UsbDoubleDir::program_logs() const {
    std::vector<std::vector<UsbEvent>> logs;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        const std::string name = entry.path().filename().string();
        // More than 8 characters leaves out usb.log itself: its 7 characters match both ends by
        // sharing the dot, while usb.12.log has 10 and passes.
        if (name.rfind("usb.", 0) == 0 && name.size() > 8 && name.compare(name.size() - 4, 4, ".log") == 0)
            logs.push_back(parse_log(read_file(entry.path().string())));
    }
    return logs;
}

RunResult UsbDoubleDir::run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                            const std::string& interrupt_on, int timeout_s) const {
    std::map<std::string, std::string> env = env_;
    // insert keeps an existing key, so a value given through set_env wins over this one and over
    // the preload settings.
    env.insert({"USB_DOUBLE_DIR", path_});
    const std::map<std::string, std::string> preload = preloading(USB_DOUBLE_LIB);
    env.insert(preload.begin(), preload.end());
    return testing_support::run(program, args, env, input, timeout_s, interrupt_on);
}

std::vector<UsbEvent> events_of(const std::vector<UsbEvent>& log, const std::string& what) {
    std::vector<UsbEvent> found;
    for (const UsbEvent& e : log)
        if (e.what == what) found.push_back(e);
    return found;
}

std::vector<std::string> control_requests(const std::vector<UsbEvent>& log) {
    std::vector<std::string> requests;
    for (const UsbEvent& e : events_of(log, "control")) {
        std::istringstream words(e.details);
        std::string type, request, value, index;
        words >> type >> request >> value >> index;
        if (request != "0x90") requests.push_back(request + " " + value + " " + index);
    }
    return requests;
}

std::string bytes_out(const std::vector<UsbEvent>& log) {
    std::string bytes;
    for (const UsbEvent& e : events_of(log, "out")) {
        std::istringstream words(e.details);
        std::string sent, of, size, result, data;
        // The bytes are the fifth word; with fewer words data stays empty and adds nothing.
        words >> sent >> of >> size >> result >> data;
        bytes += data;
    }
    return bytes;
}

}  // namespace testing_support
