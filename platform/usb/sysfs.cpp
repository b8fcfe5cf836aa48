/*
 * Builds a device's sysfs name from its bus and port numbers, then reads attributes and driver
 * links below that name as plain files. A failed lookup gives an empty string, which the later
 * lookups pass on as empty.
 */
#include "platform/usb/sysfs.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace usb {
namespace {

constexpr char kDevicesDirectory[] = "/sys/bus/usb/devices/";

}  // namespace

std::string sysfs_name(libusb_device* device) {
    // USB allows at most seven ports in a chain, so eight bytes are enough.
    uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    if (depth <= 0) {
        return {};
    }
    std::string name = std::to_string(libusb_get_bus_number(device)) + '-';
    for (int i = 0; i < depth; ++i) {
        // Ports 1 and 2 on bus 1 give "1-1.2".
        name += (i == 0 ? "" : ".") + std::to_string(ports[i]);
    }
    return name;
}

std::string sysfs_attribute(const std::string& name, const char* attribute) {
    if (name.empty()) {
        return {};
    }
    std::ifstream file(kDevicesDirectory + name + '/' + attribute);
    std::string value;
    std::getline(file, value);
    return value;
}

std::string interface_driver(const std::string& name, int interface) {
    const std::string configuration = sysfs_attribute(name, "bConfigurationValue");
    if (configuration.empty()) {
        return {};
    }
    // For interface 0 of configuration 1 the link is 1-1.2:1.0/driver, and the last part of its
    // target is the driver's name.
    const std::string link =
        kDevicesDirectory + name + ':' + configuration + '.' + std::to_string(interface) + "/driver";
    char target[256];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return {};
    }
    // readlink adds no terminating zero, so the length it returned bounds the string.
    const std::string path(target, static_cast<std::size_t>(length));
    return path.substr(path.rfind('/') + 1);
}

std::string device_node(libusb_device* device) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", unsigned{libusb_get_bus_number(device)},
                  unsigned{libusb_get_device_address(device)});
    return node;
}

}  // namespace usb
