#include "platform/usb/libusb_bus.h"

#include "platform/d2xx.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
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

    int write(const uint8_t* data, int size, uint32_t timeout_ms) override {
        // libftdi's write time-out also bounds its control transfers, so it
        // holds the caller's time-out only for the length of the bulk write.
        const int control_timeout = ftdi_->usb_write_timeout;
        ftdi_->usb_write_timeout = static_cast<int>(std::min<uint32_t>(timeout_ms, INT_MAX));
        const int written = ftdi_write_data(ftdi_.get(), data, size);
        ftdi_->usb_write_timeout = control_timeout;
        return written;
    }

    unsigned packet_size() const override { return ftdi_->max_packet_size; }
    int set_bit_mode(uint8_t mask, uint8_t mode) override { return ftdi_set_bitmode(ftdi_.get(), mask, mode); }
    int set_read_chunk(unsigned size) override { return ftdi_read_data_set_chunksize(ftdi_.get(), size); }
    int set_write_chunk(unsigned size) override { return ftdi_write_data_set_chunksize(ftdi_.get(), size); }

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
constexpr OpenFailure open_failures[] = {
    {-3, OpenError::busy},           // configuration not settable: a driver holds the device
    {-5, OpenError::busy},           // interface not claimable: ftdi_sio or another program holds it
    {-8, OpenError::no_permission},  // ftdi_sio could not be detached for lack of permission
};

OpenError open_error(int code) {
    const auto failure = std::find_if(std::begin(open_failures), std::end(open_failures),
                                      [code](const OpenFailure& f) { return f.code == code; });
    return failure == std::end(open_failures) ? OpenError::failed : failure->error;
}

int interface_count(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(device, 0, &config) != 0) {
        return 0;
    }
    const int interfaces = config->bNumInterfaces;
    libusb_free_config_descriptor(config);
    return interfaces;
}

// The kernel keeps a copy of the product string that anyone may read.
std::string sysfs_product(libusb_device* device) {
    uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    if (depth <= 0) {
        return {};
    }
    std::string path = "/sys/bus/usb/devices/" + std::to_string(libusb_get_bus_number(device)) + '-';
    for (int i = 0; i < depth; ++i) {
        path += (i == 0 ? "" : ".") + std::to_string(ports[i]);
    }
    std::ifstream file(path + "/product");
    std::string product;
    std::getline(file, product);
    return product;
}

// Read from the device itself when its node may be opened; otherwise from
// sysfs, so that a device without permission is still recognised.
std::string product_string(libusb_device* device, uint8_t index, bool& permitted) {
    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    permitted = opened != LIBUSB_ERROR_ACCESS;
    if (opened != 0) {
        return permitted ? std::string() : sysfs_product(device);
    }
    unsigned char text[256];
    const int length = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    libusb_close(handle);
    return length > 0 ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
                      : std::string();
}

class LibusbBus final : public Bus {
public:
    std::vector<DeviceInfo> devices() override {
        listed_.clear();
        list_.reset();
        if (!context_) {
            libusb_context* context = nullptr;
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

        std::vector<DeviceInfo> infos;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
                descriptor.bDeviceClass == LIBUSB_CLASS_HUB || descriptor.iProduct == 0) {
                continue;
            }
            DeviceInfo info;
            info.product = product_string(list[i], descriptor.iProduct, info.permitted);
            info.interfaces = interface_count(list[i]);
            if (info.product.empty()) {
                continue;
            }
            infos.push_back(info);
            listed_.push_back(list[i]);
        }
        return infos;
    }

    Opened open(std::size_t device, int channel) override {
        Ftdi ftdi(ftdi_new());
        if (!ftdi || device >= listed_.size() ||
            ftdi_set_interface(ftdi.get(), static_cast<ftdi_interface>(INTERFACE_A + channel)) != 0) {
            return {};
        }
        // Claims the interface, detaching ftdi_sio from it, and resets the chip.
        const int result = ftdi_usb_open_dev(ftdi.get(), listed_[device]);
        if (result != 0) {
            return {nullptr, open_error(result)};
        }
        return {std::make_unique<FtdiPort>(std::move(ftdi))};
    }

    uint64_t now_ms() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

private:
    std::unique_ptr<libusb_context, ContextExit> context_;
    std::unique_ptr<libusb_device*, ListFree> list_;
    std::vector<libusb_device*> listed_;  // the entries of the last devices() result, held by list_
};

}  // namespace

Bus& system_bus() {
    static LibusbBus bus;
    return bus;
}

}  // namespace usb
