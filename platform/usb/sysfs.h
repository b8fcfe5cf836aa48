// What the kernel shows of a USB device under /sys/bus/usb/devices, where
// anyone may read it: its strings, and the driver of each interface.
#pragma once

#include <libusb.h>

#include <string>

namespace usb {

// The device's name there: bus, then the ports from the root hub ("1-1.2");
// empty for a root hub.
std::string sysfs_name(libusb_device* device);
// One line of an attribute file; empty when the file is not there.
std::string sysfs_attribute(const std::string& name, const char* attribute);
// The driver bound to an interface of the active configuration: "ftdi_sio",
// "usbfs" while a program has claimed it, empty when none is bound.
std::string interface_driver(const std::string& name, int interface);
// The device node that libusb opens, /dev/bus/usb/<bus>/<address>.
std::string device_node(libusb_device* device);

}  // namespace usb
