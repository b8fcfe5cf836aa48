// Where the program reaches past libusb: the sysfs attributes and interface
// drivers of USB devices, their device nodes and the udev rules come from
// the double's directory, and each line the program puts on standard output,
// and each block it writes to standard error (zarvik's progress line), is
// also recorded with the double's time.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/usb_double/bus.h"
#include "tests/usb_double/record.h"

namespace {

// The paths of the bus that the double shows instead of this machine's.
constexpr const char* bus_paths[] = {"/sys/bus/usb/devices/", "/dev/bus/usb/"};
constexpr char udev_rules[] = "/udev/rules.d/";

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool on_the_bus(const char* path) {
    for (const char* prefix : bus_paths)
        if (std::strncmp(path, prefix, std::strlen(prefix)) == 0) return true;
    return std::strstr(path, udev_rules) != nullptr;
}

std::string redirected(const char* path) {
    const char* directory = std::getenv(usb_double::directory_variable);
    if (!directory || !*directory || !path || path[0] != '/' || !on_the_bus(path)) return path ? path : "";
    // The double's own files, the copies of those paths, stay where they are.
    if (std::strncmp(path, directory, std::strlen(directory)) == 0) return path;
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

int stat(const char* path, struct stat* buffer) {
    using Stat = int (*)(const char*, struct stat*);
    static const Stat real = next<Stat>("stat");
    return real(redirected(path).c_str(), buffer);
}

int stat64(const char* path, struct stat64* buffer) {
    using Stat = int (*)(const char*, struct stat64*);
    static const Stat real = next<Stat>("stat64");
    return real(redirected(path).c_str(), buffer);
}

int access(const char* path, int mode) {
    using Access = int (*)(const char*, int);
    static const Access real = next<Access>("access");
    return real(redirected(path).c_str(), mode);
}

int puts(const char* text) {
    using Puts = int (*)(const char*);
    static const Puts real = next<Puts>("puts");
    usb_double::record("-", "stdout", text);
    return real(text);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    using Fwrite = size_t (*)(const void*, size_t, size_t, FILE*);
    static const Fwrite real = next<Fwrite>("fwrite");
    if (stream == stderr) usb_double::record("-", "stderr", std::string(static_cast<const char*>(data), size * count));
    return real(data, size, count, stream);
}

}  // extern "C"
