/*
 * Turns the line-based text of a bus description into a BusConfig. parse_bus cuts comments off
 * each line and takes the first word as the key. Keys for the whole bus are handled there,
 * "device" appends a DeviceConfig, and the other keys go through the keys() table to the device
 * appended last, so a device's settings must follow its own "device" line. The handlers read their
 * values from what is left of the line and throw on bad input; parse_bus adds the line number to
 * whatever they throw.
 */
#include "tests/usb_double/config.h"

#include <libusb.h>

#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace usb_double {
namespace {

using Words = std::istringstream;

// clang-format off
struct Chip { const char* name; uint16_t vendor, product, release; int interfaces; };
constexpr Chip chips[] = {
    {"ft2232h", 0x0403, 0x6010, 0x0700, 2},
    {"ft4232h", 0x0403, 0x6011, 0x0800, 4},
    {"other",   0x046d, 0xc31c, 0x0110, 1},
};

const std::map<std::string, int> errors = {
    {"pipe", LIBUSB_ERROR_PIPE}, {"timeout", LIBUSB_ERROR_TIMEOUT},
    {"io", LIBUSB_ERROR_IO},     {"no_device", LIBUSB_ERROR_NO_DEVICE},
};
// clang-format on

std::string rest_of(Words& in) {
    std::string text;
    // Leading blanks go, inner and trailing ones stay. With nothing left on the line the result is
    // empty, not an error.
    std::getline(in >> std::ws, text);
    return text;
}

uint64_t number(Words& in) {
    std::string word;
    in >> word;
    // Base 0 lets the prefix choose: 0x09 is hex, 010 is octal 8, 10 is decimal. A missing word
    // leaves the string empty, and stoull throws on that.
    return std::stoull(word, nullptr, 0);
}

void set_chip(DeviceConfig& d, Words& in) {
    const std::string name = rest_of(in);
    for (const Chip& c : chips) {
        if (name == c.name) {
            d.vendor = c.vendor, d.product_id = c.product, d.release = c.release, d.interfaces = c.interfaces;
            return;
        }
    }
    throw std::runtime_error("unknown chip " + name);
}

void add_fault(DeviceConfig& d, Words& in) {
    Fault f;
    in >> f.kind;
    // Bulk faults keep request 0, the value Device::bulk passes to Device::fault, so that the two
    // match.
    if (f.kind == "control") f.request = static_cast<unsigned>(number(in));
    f.call = static_cast<unsigned>(number(in));
    const auto error = errors.find(rest_of(in));
    // Calls are counted from 1, so a fault for call 0 could never strike and is refused here.
    if ((f.kind != "control" && f.kind != "out" && f.kind != "in") || error == errors.end() || f.call == 0)
        throw std::runtime_error("bad fault");
    f.error = error->second;
    d.faults.push_back(f);
}

void add_raise(DeviceConfig& d, Words& in) {
    Raise r;
    in >> r.kind;
    r.call = static_cast<unsigned>(number(in));
    r.signal = static_cast<int>(number(in));
    if ((r.kind != "out" && r.kind != "in") || r.call == 0 || r.signal <= 0) throw std::runtime_error("bad raise");
    d.raises.push_back(r);
}

const std::map<std::string, std::function<void(DeviceConfig&, Words&)>>& keys() {
    static const std::map<std::string, std::function<void(DeviceConfig&, Words&)>> table = {
        {"class", [](DeviceConfig& d, Words& in) { d.hub = rest_of(in) == "hub"; }},
        {"chip", set_chip},
        {"product", [](DeviceConfig& d, Words& in) { d.product = rest_of(in); }},
        {"serial", [](DeviceConfig& d, Words& in) { d.serial = rest_of(in); }},
        {"speed", [](DeviceConfig& d, Words& in) { d.high_speed = rest_of(in) == "high"; }},
        {"eeprom", [](DeviceConfig& d, Words& in) { d.eeprom = rest_of(in); }},
        {"mcu", [](DeviceConfig& d, Words&) { d.mcu = true; }},
        {"node",
         [](DeviceConfig& d, Words& in) {
             in >> d.node_group;
             // Read as octal with or without the leading zero: 0660 and 660 both give 432 decimal.
             d.node_mode = static_cast<unsigned>(std::stoul(rest_of(in), nullptr, 8));
         }},
        {"busy", [](DeviceConfig& d, Words&) { d.busy = true; }},
        {"no_access", [](DeviceConfig& d, Words&) { d.no_access = true; }},
        {"left_in_sync_fifo", [](DeviceConfig& d, Words&) { d.left_in_sync_fifo = true; }},
        {"drain_ns", [](DeviceConfig& d, Words& in) { d.drain_ns = number(in); }},
        {"stall_after", [](DeviceConfig& d, Words& in) { d.stall_after = number(in); }},
        {"pieces",
         [](DeviceConfig& d, Words& in) {
             d.piece_bytes = static_cast<uint32_t>(number(in));
             d.piece_gap_us = static_cast<uint32_t>(number(in));
         }},
        {"vanish_after", [](DeviceConfig& d, Words& in) { d.vanish_after = number(in); }},
        {"real_pause_ms", [](DeviceConfig& d, Words& in) { d.real_pause_ms = static_cast<unsigned>(number(in)); }},
        {"fail", add_fault},
        {"raise", add_raise},
    };
    return table;
}

DeviceConfig named(const std::string& name) {
    DeviceConfig d;
    d.name = name;
    // "1-1.2" splits into bus 1 and ports 1 and 2; "1-1" has the single port 1.
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos) throw std::runtime_error("device name without bus: " + name);
    d.bus = static_cast<uint8_t>(std::stoi(name.substr(0, dash)));
    std::istringstream ports(name.substr(dash + 1));
    for (std::string port; std::getline(ports, port, '.');) d.ports.push_back(static_cast<uint8_t>(std::stoi(port)));
    return d;
}

}  // namespace

BusConfig parse_bus(const std::string& text) {
    BusConfig bus;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Blank and comment lines count too, so the number in an error is the line's place in the
        // file.
        ++number;
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        Words in(line);
        std::string key;
        if (!(in >> key)) continue;
        try {
            if (key == "log_data") {
                // Anything but exactly "0" leaves logging on, a missing value included.
                bus.log_data = rest_of(in) != "0";
            } else if (key == "log_each_program") {
                bus.log_each_program = true;
            } else if (key == "unreadable") {
                bus.unreadable = true;
            } else if (key == "udev_rule") {
                bus.udev_rule = true;
            } else if (key == "device") {
                // From here on, device keys change this entry, until the next "device" line.
                bus.devices.push_back(named(rest_of(in)));
            } else if (keys().count(key) && !bus.devices.empty()) {
                // A device key that comes before the first "device" line has nothing to apply to
                // and is reported as an unknown key.
                keys().at(key)(bus.devices.back(), in);
            } else {
                throw std::runtime_error("unknown key " + key);
            }
        } catch (const std::exception& e) {
            // Failures of stoi, stoul and stoull are caught here as well, so callers see one
            // exception type.
            throw std::runtime_error("bus.conf line " + std::to_string(number) + ": " + e.what());
        }
    }
    return bus;
}

}  // namespace usb_double
