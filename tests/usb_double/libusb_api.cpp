// The libusb-1.0 functions that libftdi1 and the backend call, on the
// double's bus. Synchronous transfers only; the asynchronous calls that
// libftdi also links answer "not supported".
#include <libusb.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "tests/usb_double/bus.h"
#include "tests/usb_double/record.h"

using usb_double::bus;
using usb_double::record;

// Completes the type that libusb.h only declares. The model pointer does not own its device, since
// it comes from get() on the bus's smart pointers.
struct libusb_device {
    usb_double::Device* model;
    uint8_t address;
};

// Made by a successful libusb_open and deleted by libusb_close. Calls on a handle reach the model
// through the device entry it points to.
struct libusb_device_handle {
    libusb_device* device;
};

// Each context starts a thread, as libusb's event handling does, which keeps
// the signal mask it was started with; the record says which of the
// signals that end a run it blocks. libusb_init returns once that line is
// written, so that it is there however late the thread is scheduled, and
// never written while the program exits and closes the record.
struct libusb_context {
    pthread_t thread;
    // Nothing is written to this pipe: libusb_exit closes its write end, and the end of file tells
    // the thread to finish.
    int stop[2];
    // The thread writes one byte here after its record line, which lets libusb_init return.
    int ready[2];
};

namespace {

// Never destroyed, as the bus: libusb keeps a device while a handle holds it,
// and a channel still open at exit is closed by the program's exit handlers.
libusb_device* device_entries() {
    static auto* entries = new std::vector<libusb_device>;
    // Filled once and not resized afterwards, so pointers to the entries stay valid. An address
    // follows from the position on the bus: the third device has first_address + 2, whether or not
    // an earlier one has gone.
    if (entries->empty()) {
        for (std::size_t i = 0; i < bus().devices.size(); ++i)
            entries->push_back({bus().devices[i].get(), static_cast<uint8_t>(usb_double::first_address + i)});
    }
    return entries->data();
}

void* event_thread(void* arg) {
    auto* context = static_cast<libusb_context*>(arg);
    sigset_t mask;
    // With a null set, pthread_sigmask changes nothing and only reports this thread's mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    std::string words;
    const std::pair<int, const char*> named[] = {{SIGHUP, "HUP"},   {SIGINT, "INT"},       {SIGQUIT, "QUIT"},
                                                 {SIGTERM, "TERM"}, {SIGALRM, "ALRM"},     {SIGUSR1, "USR1"},
                                                 {SIGUSR2, "USR2"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"},
                                                 {SIGPOLL, "POLL"}, {SIGPWR, "PWR"},       {SIGSTKFLT, "STKFLT"}};
    // Builds words separated by spaces, such as "HUP=blocked INT=open", in the order of the table.
    for (const auto& [signal, name] : named)
        words += std::string(words.empty() ? "" : " ") + name + (sigismember(&mask, signal) ? "=blocked" : "=open");
    bool realtime = true;
    // A single open realtime signal makes the whole range read "open". SIGRTMIN and SIGRTMAX are
    // asked for at run time, as the C library keeps some realtime signals for itself.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) realtime &= sigismember(&mask, signal) == 1;
    words += std::string(" RTMIN..RTMAX=") + (realtime ? "blocked" : "open");
    record("-", "thread", words);
    char byte = 0;
    // This has to follow record(): the byte releases libusb_init, which promises that the line is
    // already written.
    if (write(context->ready[1], &byte, 1) != 1) return nullptr;
    // Blocks until libusb_exit closes the write end, when read returns 0; an error ends the loop
    // too.
    while (read(context->stop[0], &byte, 1) > 0) {
    }
    return nullptr;
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** context) {
    if (bus().unreadable) return LIBUSB_ERROR_OTHER;
    auto* made = new libusb_context;
    // The order matters: the thread uses both pipes as soon as it runs, so it is created only when
    // both exist.
    if (pipe(made->stop) != 0 || pipe(made->ready) != 0 ||
        pthread_create(&made->thread, nullptr, event_thread, made) != 0) {
        delete made;
        return LIBUSB_ERROR_NO_MEM;
    }
    char byte;
    // A signal handler may interrupt the wait; without the retry, libusb_init could return before
    // the thread's line is recorded.
    while (read(made->ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    if (context) *context = made;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context* context) {
    if (!context) return;
    // Closing the write end first is what ends the thread's read. The other ends and the context
    // stay until the join, because the thread uses them up to then.
    close(context->stop[1]);
    pthread_join(context->thread, nullptr);
    close(context->stop[0]);
    close(context->ready[0]);
    close(context->ready[1]);
    delete context;
}

// Devices that have gone are left out, but the others keep their entries. With the second of three
// gone, the list holds the first, the third and a closing null, and the result is 2.
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
    libusb_device* entries = device_entries();
    std::vector<libusb_device*> present;
    for (std::size_t i = 0; i < bus().devices.size(); ++i)
        if (!entries[i].model->gone()) present.push_back(&entries[i]);
    *list = new libusb_device*[present.size() + 1];
    std::copy(present.begin(), present.end(), *list);
    (*list)[present.size()] = nullptr;
    return static_cast<ssize_t>(present.size());
}

// Frees the array only. The entries belong to device_entries(), so the flag asking to unreference
// them has no effect.
void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int) { delete[] list; }
// No count is needed, as the entries live until the process ends.
libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* device) { return device; }
void LIBUSB_CALL libusb_unref_device(libusb_device*) {}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
    const usb_double::DeviceConfig& c = device->model->config();
    *descriptor = {};
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->bcdUSB = 0x0200;
    // Class 0 means that the interfaces state their own class.
    descriptor->bDeviceClass = c.hub ? LIBUSB_CLASS_HUB : 0;
    descriptor->bMaxPacketSize0 = 64;
    descriptor->idVendor = c.vendor;
    descriptor->idProduct = c.product_id;
    descriptor->bcdDevice = c.release;
    // The indexes 1, 2 and 3 must match the order of the strings in
    // libusb_get_string_descriptor_ascii; 0 says that the device has no such string.
    descriptor->iManufacturer = c.manufacturer.empty() ? 0 : 1;
    descriptor->iProduct = c.product.empty() ? 0 : 2;
    descriptor->iSerialNumber = c.serial.empty() ? 0 : 3;
    descriptor->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

// Hands out the model's own descriptor rather than a copy, which is why
// libusb_free_config_descriptor does nothing. Index 0 is the only one, in line with
// bNumConfigurations.
int LIBUSB_CALL libusb_get_config_descriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config) {
    if (index != 0) return LIBUSB_ERROR_NOT_FOUND;
    *config = const_cast<libusb_config_descriptor*>(device->model->config_descriptor());
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor*) {}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* device) { return device->model->config().bus; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* device) { return device->address; }

// Fails before writing anything if the path does not fit: two ports with a length of 1 give
// LIBUSB_ERROR_OVERFLOW.
int LIBUSB_CALL libusb_get_port_numbers(libusb_device* device, uint8_t* ports, int length) {
    const std::vector<uint8_t>& own = device->model->config().ports;
    if (static_cast<int>(own.size()) > length) return LIBUSB_ERROR_OVERFLOW;
    std::copy(own.begin(), own.end(), ports);
    return static_cast<int>(own.size());
}

int LIBUSB_CALL libusb_open(libusb_device* device, libusb_device_handle** handle) {
    const int result = device->model->open();
    // Recorded before the result is checked, so failed attempts appear in the record with their
    // error code.
    record(device->model->config().name, "open", std::to_string(result));
    if (result == LIBUSB_SUCCESS) *handle = new libusb_device_handle{device};
    return result;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
    if (!handle) return;
    record(handle->device->model->config().name, "close");
    delete handle;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                                   int length) {
    const usb_double::DeviceConfig& c = handle->device->model->config();
    if (handle->device->model->gone()) return LIBUSB_ERROR_NO_DEVICE;
    const std::string* strings[] = {&c.manufacturer, &c.product, &c.serial};
    // An index out of range and an empty string both answer as a stalled request, which libusb
    // reports as LIBUSB_ERROR_PIPE.
    if (index < 1 || index > 3 || strings[index - 1]->empty()) return LIBUSB_ERROR_PIPE;
    const std::string& text = *strings[index - 1];
    // Leaves room for the closing NUL: a text of 7 characters with a length of 5 copies 4, puts
    // the NUL at data[4] and returns 4.
    const int n = std::min(length - 1, static_cast<int>(text.size()));
    std::memcpy(data, text.data(), static_cast<std::size_t>(n));
    data[n] = 0;
    return n;
}

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle* handle, int* config) {
    if (handle->device->model->gone()) return LIBUSB_ERROR_NO_DEVICE;
    *config = 1;
    return LIBUSB_SUCCESS;
}

// Configuration 1 is the only one accepted, the same value that libusb_get_configuration reports.
int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* handle, int config) {
    if (handle->device->model->gone()) return LIBUSB_ERROR_NO_DEVICE;
    return config == 1 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface) {
    return handle->device->model->claim(interface);
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interface) {
    return handle->device->model->release(interface);
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* handle, int interface) {
    return handle->device->model->detach_kernel_driver(interface);
}

// Accepted without effect; the model detaches a driver only through libusb_detach_kernel_driver
// here.
int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) { return LIBUSB_SUCCESS; }

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t type, uint8_t request, uint16_t value,
                                        uint16_t index, unsigned char* data, uint16_t length, unsigned int timeout) {
    return handle->device->model->control(type, request, value, index, data, length, timeout);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, unsigned int timeout) {
    // The caller may pass a null transferred; the model is still given somewhere to put the count.
    int ignored = 0;
    return handle->device->model->bulk(endpoint, data, length, transferred ? transferred : &ignored, timeout);
}

// No transfer is ever handed out, so a caller that checks the allocation stops here.
libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int) { return nullptr; }
void LIBUSB_CALL libusb_free_transfer(libusb_transfer*) {}
int LIBUSB_CALL libusb_submit_transfer(libusb_transfer*) { return LIBUSB_ERROR_NOT_SUPPORTED; }
// No transfer can be in progress, since submitting is refused, hence "not found" rather than "not
// supported".
int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer*) { return LIBUSB_ERROR_NOT_FOUND; }
int LIBUSB_CALL libusb_handle_events_timeout(libusb_context*, timeval*) { return LIBUSB_ERROR_NOT_SUPPORTED; }
int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context*, timeval*, int*) {
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

}  // extern "C"
