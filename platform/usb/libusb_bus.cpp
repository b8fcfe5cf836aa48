#include "platform/usb/libusb_bus.h"

#include "platform/d2xx.h"
#include "platform/hardware/monotonic.h"
#include "platform/interrupt.h"
#include "platform/usb/eeprom_state.h"
#include "platform/usb/sysfs.h"

#include <ftdi.h>
#include <libusb.h>

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <string>

namespace usb {
namespace {

static_assert(FT_BITMODE_RESET == int{BITMODE_RESET} && FT_BITMODE_SYNC_FIFO == int{BITMODE_SYNCFF},
              "D2XX bit modes are the chip's");
static_assert(FT_FLOW_NONE == SIO_DISABLE_FLOW_CTRL && FT_FLOW_RTS_CTS == SIO_RTS_CTS_HS &&
                  FT_FLOW_DTR_DSR == SIO_DTR_DSR_HS && FT_FLOW_XON_XOFF == SIO_XON_XOFF_HS,
              "D2XX flow-control modes are the chip's");

struct FtdiFree {
    void operator()(ftdi_context* ftdi) const { ftdi_free(ftdi); }
};
struct ContextExit {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
struct ListFree {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using Ftdi = std::unique_ptr<ftdi_context, FtdiFree>;

class FtdiPort final : public Port {
public:
    explicit FtdiPort(Ftdi ftdi) : ftdi_(std::move(ftdi)) {}

    int read(uint8_t* data, int size) override { return ftdi_read_data(ftdi_.get(), data, size); }

    // Straight on the bulk endpoint: ftdi_write_data drops the count of a
    // write that timed out part way.
    int write(const uint8_t* data, int size, uint32_t timeout_ms) override {
        int done = 0;
        const int result = libusb_bulk_transfer(ftdi_->usb_dev, static_cast<unsigned char>(ftdi_->in_ep),
                                                const_cast<uint8_t*>(data), size, &done, timeout_ms);
        return result == 0 || result == LIBUSB_ERROR_TIMEOUT ? done : result;
    }

    unsigned packet_size() const override { return ftdi_->max_packet_size; }
    int set_bit_mode(uint8_t mask, uint8_t mode) override { return ftdi_set_bitmode(ftdi_.get(), mask, mode); }
    int set_read_chunk(unsigned size) override { return ftdi_read_data_set_chunksize(ftdi_.get(), size); }

    int set_flow_control(uint16_t mode, uint8_t xon, uint8_t xoff) override {
        return mode == SIO_XON_XOFF_HS ? ftdi_setflowctrl_xonxoff(ftdi_.get(), xon, xoff)
                                       : ftdi_setflowctrl(ftdi_.get(), mode);
    }

    int set_event_char(uint8_t character, bool enabled) override {
        return ftdi_set_event_char(ftdi_.get(), character, enabled);
    }
    int set_error_char(uint8_t character, bool enabled) override {
        return ftdi_set_error_char(ftdi_.get(), character, enabled);
    }
    int set_latency_timer(uint8_t ms) override { return ftdi_set_latency_timer(ftdi_.get(), ms); }

    // The deprecated ftdi_usb_purge_* calls send the opposite requests.
    int flush(Queues queues) override {
        switch (queues) {
        case Queues::rx:
            return ftdi_tciflush(ftdi_.get());
        case Queues::tx:
            return ftdi_tcoflush(ftdi_.get());
        case Queues::both:
            return ftdi_tcioflush(ftdi_.get());
        }
        return -1;
    }

    int close() override { return ftdi_usb_close(ftdi_.get()); }

private:
    Ftdi ftdi_;
};

// Results of ftdi_usb_open_dev that a user can mend.
struct OpenFailure {
    int code;
    OpenError error;
};
constexpr OpenFailure kOpenFailures[] = {
    {-3, OpenError::busy},           // configuration not settable: a driver holds the device
    {-5, OpenError::busy},           // interface not claimable: ftdi_sio or another program holds it
    {-8, OpenError::no_permission},  // ftdi_sio could not be detached for lack of permission
};

constexpr int kDeviceOpenFailed = -4;  // libusb_open failed; libftdi keeps no reason
// The kernel's driver name for an interface that a program claimed through libusb.
constexpr char kClaimedByAProgram[] = "usbfs";

OpenError open_error(int code, libusb_device* device) {
    if (code == kDeviceOpenFailed) {
        libusb_device_handle* handle = nullptr;
        const int opened = libusb_open(device, &handle);
        if (opened == 0) {
            libusb_close(handle);
        }
        return opened == LIBUSB_ERROR_ACCESS ? OpenError::no_permission : OpenError::failed;
    }
    const auto failure = std::find_if(std::begin(kOpenFailures), std::end(kOpenFailures),
                                      [code](const OpenFailure& f) { return f.code == code; });
    return failure == std::end(kOpenFailures) ? OpenError::failed : failure->error;
}

// libusb's threads take the signal mask of the thread that starts them.
// With the signals that end a run blocked there, they reach the main
// thread, where they interrupt a blocked call.
class SignalsBlocked {
public:
    SignalsBlocked() {
        const sigset_t run_enders = ending_signals();
        pthread_sigmask(SIG_BLOCK, &run_enders, &before_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_;
};

int interface_count(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(device, 0, &config) != 0) {
        return 0;
    }
    const int interfaces = config->bNumInterfaces;
    libusb_free_config_descriptor(config);
    return interfaces;
}

// Without sysfs, from the device itself, when its node may be opened.
std::string descriptor_string(libusb_device* device, uint8_t index) {
    libusb_device_handle* handle = nullptr;
    if (index == 0 || libusb_open(device, &handle) != 0) {
        return {};
    }
    unsigned char text[256];
    const int length = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    libusb_close(handle);
    return length > 0 ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
                      : std::string();
}

// Each libftdi context starts a libusb context of its own.
ftdi_context* new_ftdi() {
    const SignalsBlocked blocked;
    return ftdi_new();
}

class LibusbBus final : public Bus {
public:
    std::vector<DeviceInfo> devices() override {
        listed_.clear();
        list_.reset();
        unreadable_ = true;
        if (!context_) {
            libusb_context* context = nullptr;
            const SignalsBlocked blocked;
            if (libusb_init(&context) != 0) {
                return {};
            }
            context_.reset(context);
        }
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_.get(), &list);
        if (count < 0) {
            return {};
        }
        list_.reset(list);
        unreadable_ = false;

        std::vector<DeviceInfo> infos;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
                descriptor.bDeviceClass == LIBUSB_CLASS_HUB) {
                continue;
            }
            const bool ft2232h = is_ft2232h(descriptor.idVendor, descriptor.idProduct);
            if (descriptor.iProduct == 0 && !ft2232h) {
                continue;
            }
            // The kernel keeps copies of the device's strings that anyone may read.
            DeviceInfo info;
            info.path = sysfs_name(list[i]);
            info.node = device_node(list[i]);
            info.product = sysfs_attribute(info.path, "product");
            info.serial = sysfs_attribute(info.path, "serial");
            if (info.product.empty()) {
                info.product = descriptor_string(list[i], descriptor.iProduct);
                info.serial = descriptor_string(list[i], descriptor.iSerialNumber);
            }
            if (info.product.empty() && !ft2232h) {
                continue;
            }
            info.vendor = descriptor.idVendor;
            info.product_id = descriptor.idProduct;
            info.interfaces = interface_count(list[i]);
            infos.push_back(info);
            listed_.push_back(list[i]);
        }
        return infos;
    }

    Opened open(std::size_t device, int channel) override {
        Ftdi ftdi(new_ftdi());
        if (!ftdi || device >= listed_.size() ||
            ftdi_set_interface(ftdi.get(), static_cast<ftdi_interface>(INTERFACE_A + channel)) != 0) {
            return {};
        }
        // Claims the interface, detaching ftdi_sio from it, and resets the chip.
        const int result = ftdi_usb_open_dev(ftdi.get(), listed_[device]);
        if (result != 0) {
            return {nullptr, open_error(result, listed_[device])};
        }
        const SyncFifo sync_fifo = channel == 0 ? sync_fifo_state(ftdi.get()) : SyncFifo::ready;
        return {std::make_unique<FtdiPort>(std::move(ftdi)), OpenError::failed, sync_fifo};
    }

    bool unreadable() override { return unreadable_; }

    Inspected inspect(std::size_t device, int channel) override {
        Inspected seen;
        if (device >= listed_.size()) {
            seen.sync_fifo = SyncFifo::unreadable;
            return seen;
        }
        libusb_device* entry = listed_[device];
        seen.held = interface_driver(sysfs_name(entry), channel) == kClaimedByAProgram;
        libusb_device_handle* handle = nullptr;
        const int opened = libusb_open(entry, &handle);
        if (opened != 0) {
            seen.no_permission = opened == LIBUSB_ERROR_ACCESS;
            seen.sync_fifo = SyncFifo::unreadable;
            return seen;
        }
        libusb_device_descriptor descriptor{};
        libusb_get_device_descriptor(entry, &descriptor);
        // Only channel A's type tells whether the MCU's FIFO can run.
        if (channel == 0) {
            seen.sync_fifo = sync_fifo_state(handle, descriptor.bcdDevice);
        }
        libusb_close(handle);
        return seen;
    }

    uint64_t now_ms() override { return monotonic_us() / 1000; }

    bool interrupted() override { return Interrupted != 0; }

private:
    std::unique_ptr<libusb_context, ContextExit> context_;
    std::unique_ptr<libusb_device*, ListFree> list_;
    std::vector<libusb_device*> listed_;  // the entries of the last devices() result, held by list_
    bool unreadable_ = false;             // the last devices() found the bus unreadable
};

}  // namespace

Bus& system_bus() {
    static LibusbBus bus;
    return bus;
}

}  // namespace usb
