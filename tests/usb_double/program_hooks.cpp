// Where the program reaches past libusb: the sysfs attributes and interface
// drivers of USB devices come from the double's directory, and each line the program puts
// on standard output is also recorded with the double's time.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/usb_double/bus.h"
#include "tests/usb_double/record.h"

namespace {

constexpr char sysfs_devices[] = "/sys/bus/usb/devices/";

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string redirected(const char* path) {
    const char* directory = std::getenv(usb_double::directory_variable);
    if (!directory || !*directory || std::strncmp(path, sysfs_devices, sizeof sysfs_devices - 1) != 0) return path;
    return directory + std::string(path);
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
    using Fopen = FILE* (*)(const char*, const char*);
    static const Fopen real = next<Fopen>("fopen");
    return real(redirected(path).c_str(), mode);
}

FILE* fopen64(const char* path, const char* mode) {
    using Fopen = FILE* (*)(const char*, const char*);
    static const Fopen real = next<Fopen>("fopen64");
    return real(redirected(path).c_str(), mode);
}

ssize_t readlink(const char* path, char* target, size_t size) {
    using Readlink = ssize_t (*)(const char*, char*, size_t);
    static const Readlink real = next<Readlink>("readlink");
    return real(redirected(path).c_str(), target, size);
}

int puts(const char* text) {
    using Puts = int (*)(const char*);
    static const Puts real = next<Puts>("puts");
    usb_double::record("-", "stdout", text);
    return real(text);
}

}  // extern "C"
