#include "tests/usb_double/bus.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/usb_double/record.h"
#include "tests/usb_double/virtual_clock.h"

namespace usb_double {
namespace {

// Never destroyed: the program's own exit handlers may still reach the bus.
Bus* the_bus = nullptr;

void make_directories(const std::string& path) {
    // Starting at 1 skips the root slash of an absolute path: "/a/b" makes "/a" here and "/a/b"
    // after the loop. Results of mkdir are not looked at, so directories that already exist do no
    // harm.
    for (std::size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at)
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

void write_attribute(const std::string& directory, const char* name, const std::string& value) {
    std::ofstream(directory + "/" + name) << value << "\n";
}

void write_sysfs(const std::string& root, const DeviceConfig& d) {
    const std::string directory = root + "/sys/bus/usb/devices/" + d.name;
    make_directories(directory);
    char ids[2][8];
    std::snprintf(ids[0], sizeof ids[0], "%04x", d.vendor);
    std::snprintf(ids[1], sizeof ids[1], "%04x", d.product_id);
    write_attribute(directory, "idVendor", ids[0]);
    write_attribute(directory, "idProduct", ids[1]);
    if (!d.product.empty()) write_attribute(directory, "product", d.product);
    if (!d.serial.empty()) write_attribute(directory, "serial", d.serial);
    if (!d.manufacturer.empty()) write_attribute(directory, "manufacturer", d.manufacturer);
    if (d.hub) return;
    // The kernel's ftdi_sio holds every channel, but the one that another
    // program has claimed through libusb (usbfs).
    write_attribute(directory, "bConfigurationValue", "1");
    for (int i = 0; i < d.interfaces; ++i) {
        const std::string interface = directory + ":1." + std::to_string(i);
        make_directories(interface);
        const char* driver = d.busy && i == 0 ? "usbfs" : "ftdi_sio";
        // Put in place in one step: programs that start at once on the bus
        // all write it.
        const std::string link = interface + "/driver", made = link + "." + std::to_string(getpid());
        unlink(made.c_str());
        if (symlink((root + "/sys/bus/usb/drivers/" + driver).c_str(), made.c_str()) != 0 ||
            rename(made.c_str(), link.c_str()) != 0)
            throw std::runtime_error("cannot link the driver of " + interface);
    }
}

// The node that libusb opens; its group and mode are what a udev rule set.
void write_node(const std::string& root, const DeviceConfig& d, unsigned address) {
    char name[32];
    std::snprintf(name, sizeof name, "/dev/bus/usb/%03u/%03u", unsigned{d.bus}, address);
    const std::string node = root + name;
    make_directories(node.substr(0, node.rfind('/')));
    std::ofstream{node};
    const group* g = getgrnam(d.node_group.c_str());
    // The null check comes first because an unknown group has no gr_gid to read. A uid of -1
    // leaves the owner as it is, and chmod sets the exact mode whatever the umask made of the new
    // file.
    if (!g || chown(node.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0 || chmod(node.c_str(), d.node_mode) != 0)
        throw std::runtime_error("cannot give " + node + " the group " + d.node_group);
}

// Each program its own log, which says when it began and ended on the clock
// of the machine (the program's own clock is the double's): programs that
// run at once can be told apart from programs that run one after the other.
bool each_program = false;

uint64_t real_time_us() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

void save_at_exit() {
    for (const auto& device : the_bus->devices) device->save();
    record("-", "slept", std::to_string(slept_ns() / 1000) + " us in " + std::to_string(sleeps()) + " sleeps");
    if (each_program) record("-", "ended", std::to_string(real_time_us()));
    close_record();
}

Bus* load() {
    auto* loaded = new Bus;
    const char* directory = std::getenv(directory_variable);
    if (!directory || !*directory) return loaded;
    loaded->directory = directory;
    try {
        std::ifstream in(loaded->directory + "/bus.conf");
        std::ostringstream text;
        text << in.rdbuf();
        const BusConfig config = parse_bus(text.str());
        record_data = config.log_data;
        each_program = config.log_each_program;
        loaded->unreadable = config.unreadable;
        open_record(loaded->directory +
                    (each_program ? "/usb." + std::to_string(getpid()) + ".log" : "/usb.log"));
        if (each_program) record("-", "began", std::to_string(real_time_us()));
        if (config.udev_rule) {
            make_directories(loaded->directory + "/etc/udev/rules.d");
            std::ofstream(loaded->directory + "/etc/udev/rules.d/70-quendrolvast.rules") << "# a copy\n";
        }
        for (const DeviceConfig& d : config.devices) {
            write_sysfs(loaded->directory, d);
            write_node(loaded->directory, d, first_address + static_cast<unsigned>(loaded->devices.size()));
            if (d.mcu) make_directories(loaded->directory + "/" + d.name);
            loaded->devices.push_back(std::make_unique<Device>(d, loaded->directory));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "usb double: %s\n", e.what());
        std::_Exit(70);
    }
    std::atexit(save_at_exit);
    return loaded;
}

}  // namespace

Bus& bus() {
    if (!the_bus) the_bus = load();
    return *the_bus;
}

}  // namespace usb_double
