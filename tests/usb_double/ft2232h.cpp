/*
 * Plays one USB device on the double's clock: control requests, bulk transfers and the claims on
 * its interfaces. bulk_out puts time-stamped packets into tx_, and nothing takes them out until
 * drain_to is called with a time; it then hands the bytes due by that time to the simulated MCU
 * and puts the replies into rx_, where bulk_in finds them. Code that looks at the FIFO or changes
 * the chip's mode must therefore drain up to the present first. The MCU exists only after channel
 * A has been claimed. Once gone_ is set, the USB calls answer LIBUSB_ERROR_NO_DEVICE.
 */
#include "tests/usb_double/ft2232h.h"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "sim/device.h"
#include "sim/directory.h"
#include "sim/flash_files.h"
#include "sim/host_files.h"
#include "tests/usb_double/record.h"
#include "tests/usb_double/virtual_clock.h"

namespace usb_double {
namespace {

constexpr std::size_t tx_fifo_bytes = 4096;
constexpr uint8_t modem_status[2] = {0x31, 0x60};  // what an idle FT2232H reports
constexpr uint64_t control_ns = 100000;            // one control transfer on the bus
// Stands for a time that does not come: no deadline for the transfer, or no room in a stalled
// FIFO.
constexpr uint64_t never = UINT64_MAX;
constexpr uint8_t sync_fifo = 0x40;

// FTDI's vendor requests (the chip's, as libftdi names them).
enum Request : uint8_t {
    reset = 0x00,
    set_latency = 0x09,
    get_latency = 0x0a,
    set_bit_mode = 0x0b,
    read_pins = 0x0c,
    poll_modem_status = 0x05,
    read_eeprom = 0x90,
};
// Requests that only take their value.
constexpr uint8_t settings_requests[] = {0x01, 0x02, 0x03, 0x04, 0x06, 0x07};
enum ResetValue : uint16_t { reset_sio = 0, flush_tx = 1, flush_rx = 2 };

// Widened before multiplying, since 5000 ms is already 5,000,000,000 ns, too much for 32 bits.
uint64_t ns_of_ms(unsigned ms) { return uint64_t{ms} * 1000000; }

}  // namespace

Device::Device(DeviceConfig config, const std::string& directory)
    : config_(std::move(config)), model_directory_(directory + "/" + config_.name) {
    // Sized before build_descriptor, which takes the number of interfaces from it, and not resized
    // later: vendor_request and bulk_in recognise channel A by its address.
    channels_.resize(static_cast<std::size_t>(config_.interfaces));
    build_eeprom();
    build_descriptor();
    if (config_.left_in_sync_fifo) {
        channels_[0].bit_mode = sync_fifo;
        // The mode alone is not enough to make the FIFO work: the MCU hears nothing until a
        // program sets mode 0 and then sync FIFO again.
        wedged_ = true;
    }
}

// The MCU's model is taken on the first claim of channel A, under the lock
// of its directory: programs that run at once on the same bus each take the
// stations they claim, and a station that another program has is busy, as
// its claimed interface would be.
bool Device::take_model() {
    // A device without an MCU has nothing to take, and a model already loaded is kept when channel
    // A is claimed again.
    if (!config_.mcu || mcu_) return true;
    // poll() is not on the double's clock; a signal ends the wait early.
    if (config_.real_pause_ms) poll(nullptr, 0, static_cast<int>(config_.real_pause_ms));
    try {
        // The lock comes before any file of the model is read. A refusal leaves mcu_ empty, so a
        // later claim tries again.
        if (!sim::hold_exclusively(model_directory_ + "/lock")) return false;
        settings_ = sim::load_settings(model_directory_);
        flash_ = sim::make_flash(settings_, sim::open_flash_files(model_directory_, settings_));
        // Made last, because it needs the loaded settings and dereferences flash_. What it writes
        // to events_ is what save() reads.
        mcu_ = std::make_unique<sim::Mcu>(settings_, *flash_, events_);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "usb double: %s\n", e.what());
        // Ends the program at once with status 70; atexit handlers and static destructors do not
        // run.
        std::_Exit(70);
    }
    return true;
}

// A 93C56 as FTDI lays it out: channel types, IDs, power, string
// descriptors, chip type, and the checksum over all words but the last.
void Device::build_eeprom() {
    eeprom_.fill(0xff);
    // A blank EEPROM stays all 0xff, with no checksum written.
    if (config_.eeprom == "blank") return;
    eeprom_.fill(0x00);
    // Only "fifo" sets the FIFO type; "uart" and "corrupt" both leave 0x00 here.
    eeprom_[0x00] = config_.eeprom == "fifo" ? 0x01 : 0x00;
    eeprom_[0x01] = 0x10;  // channel B: UART with the VCP driver
    const uint16_t words[] = {config_.vendor, config_.product_id, config_.release};
    for (std::size_t i = 0; i < 3; ++i) {
        // Words are stored low byte first: vendor 0x0403 becomes 03 04.
        eeprom_[2 + 2 * i] = static_cast<uint8_t>(words[i]);
        eeprom_[3 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
    }
    eeprom_[0x08] = 0x80;  // bus powered
    eeprom_[0x09] = 50;    // 100 mA
    eeprom_[0x0a] = 0x08;  // the serial number is used
    std::size_t at = 0xa0;
    const std::string* strings[] = {&config_.manufacturer, &config_.product, &config_.serial};
    for (std::size_t s = 0; s < 3; ++s) {
        // The cut keeps the strings clear of the checksum: 14 characters take 2 + 28 = 30 bytes,
        // three such strings 90, so from 0xa0 they end before 0xfa, and the checksum starts at
        // 0xfe.
        const std::string text = strings[s]->substr(0, 14);
        const std::size_t length = 2 + 2 * text.size();
        eeprom_[0x0e + 2 * s] = static_cast<uint8_t>(at);
        eeprom_[0x0f + 2 * s] = static_cast<uint8_t>(length);
        eeprom_[at] = static_cast<uint8_t>(length);
        eeprom_[at + 1] = 0x03;
        // Each character is a 16-bit unit whose high byte is already zero from the fill. "FTDI"
        // takes 2 + 8 = 10 bytes with its header.
        for (std::size_t i = 0; i < text.size(); ++i) eeprom_[at + 2 + 2 * i] = static_cast<uint8_t>(text[i]);
        at += length;
    }
    eeprom_[0x18] = 0x56;
    uint16_t checksum = 0xaaaa;
    for (std::size_t i = 0; i < eeprom_.size() / 2 - 1; ++i) {
        checksum ^= static_cast<uint16_t>(eeprom_[2 * i] | eeprom_[2 * i + 1] << 8);
        // Rotates left by one bit, so the top bit returns at the bottom: 0x8001 becomes 0x0003.
        // The order of the words thus matters, not just their values.
        checksum = static_cast<uint16_t>(checksum << 1 | checksum >> 15);
    }
    // One off is enough to make the check fail while the rest of the contents stays well formed.
    if (config_.eeprom == "corrupt") ++checksum;
    eeprom_[0xfe] = static_cast<uint8_t>(checksum);
    eeprom_[0xff] = static_cast<uint8_t>(checksum >> 8);
}

void Device::build_descriptor() {
    const std::size_t n = channels_.size();
    // All three vectors get their final size before any address is taken: the descriptor points
    // into interfaces_, that into settings_of_, and that into endpoints_. Growing one later would
    // leave those pointers dangling.
    interfaces_.resize(n);
    settings_of_.resize(n);
    endpoints_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t e = 0; e < 2; ++e) {
            libusb_endpoint_descriptor& ep = endpoints_[i][e];
            ep.bLength = LIBUSB_DT_ENDPOINT_SIZE;
            ep.bDescriptorType = LIBUSB_DT_ENDPOINT;
            // Interface 0 gets 0x81 and 0x02, interface 1 gets 0x83 and 0x04. bulk() turns these
            // addresses back into a channel number, so the two must change together.
            ep.bEndpointAddress = static_cast<uint8_t>(e == 0 ? 0x81 + 2 * i : 0x02 + 2 * i);
            ep.bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
            ep.wMaxPacketSize = static_cast<uint16_t>(packet_size());
        }
        libusb_interface_descriptor& alt = settings_of_[i];
        alt.bLength = LIBUSB_DT_INTERFACE_SIZE;
        alt.bDescriptorType = LIBUSB_DT_INTERFACE;
        alt.bInterfaceNumber = static_cast<uint8_t>(i);
        alt.bNumEndpoints = config_.hub ? 0 : 2;
        alt.bInterfaceClass = config_.hub ? LIBUSB_CLASS_HUB : LIBUSB_CLASS_VENDOR_SPEC;
        alt.endpoint = endpoints_[i].data();
        interfaces_[i].altsetting = &alt;
        interfaces_[i].num_altsetting = 1;
    }
    descriptor_.bLength = LIBUSB_DT_CONFIG_SIZE;
    descriptor_.bDescriptorType = LIBUSB_DT_CONFIG;
    descriptor_.bNumInterfaces = static_cast<uint8_t>(n);
    descriptor_.bConfigurationValue = 1;
    descriptor_.bmAttributes = 0x80;
    descriptor_.MaxPower = 50;
    descriptor_.interface = interfaces_.data();
}

int Device::open() {
    if (gone_) return LIBUSB_ERROR_NO_DEVICE;
    if (config_.no_access) return LIBUSB_ERROR_ACCESS;
    return LIBUSB_SUCCESS;
}

int Device::claim(int interface) {
    if (gone_) return LIBUSB_ERROR_NO_DEVICE;
    if (interface < 0 || interface >= config_.interfaces) return LIBUSB_ERROR_NOT_FOUND;
    // Channel A alone can be refused. With "busy" set the model is not even tried, so its lock is
    // left alone.
    if (interface == 0 && (config_.busy || !take_model())) {
        record(config_.name, "claim", std::to_string(interface) + " busy");
        return LIBUSB_ERROR_BUSY;
    }
    channels_[static_cast<std::size_t>(interface)].claimed = true;
    record(config_.name, "claim", std::to_string(interface));
    return LIBUSB_SUCCESS;
}

int Device::release(int interface) {
    if (gone_) return LIBUSB_ERROR_NO_DEVICE;
    if (interface < 0 || interface >= config_.interfaces) return LIBUSB_ERROR_NOT_FOUND;
    // Only the claim ends. The MCU's model stays loaded, with its state, for the next claim, and
    // the kernel driver is not bound again.
    channels_[static_cast<std::size_t>(interface)].claimed = false;
    record(config_.name, "release", std::to_string(interface));
    return LIBUSB_SUCCESS;
}

// ftdi_sio holds every channel until a program detaches it. Channel A of
// a busy device is held by another program's claim (usbfs), which is no
// kernel driver to detach: the kernel answers ENODATA, libusb NOT_FOUND.
int Device::detach_kernel_driver(int interface) {
    if (gone_) return LIBUSB_ERROR_NO_DEVICE;
    if (interface < 0 || interface >= config_.interfaces) return LIBUSB_ERROR_NOT_FOUND;
    Channel& channel = channels_[static_cast<std::size_t>(interface)];
    // A second detach of the same interface also ends here, as the first one cleared driver_bound.
    if (!channel.driver_bound || (config_.busy && interface == 0)) return LIBUSB_ERROR_NOT_FOUND;
    channel.driver_bound = false;
    record(config_.name, "detach", std::to_string(interface) + " ftdi_sio");
    return LIBUSB_SUCCESS;
}

int Device::fault(const std::string& kind, unsigned request, unsigned timeout_ms) {
    // Calls are counted only to match a configured fault; most runs have none
    // and pay nothing a transfer.
    if (config_.raises.empty() && config_.faults.empty()) return 0;
    // A new map entry starts at 0, so the first call counts as 1. Control requests are counted per
    // request code, bulk transfers per direction.
    const unsigned call = ++calls_[{kind, request}];
    for (const Raise& r : config_.raises)
        if (r.kind == kind && r.call == call) std::raise(r.signal);
    for (const Fault& f : config_.faults) {
        if (f.kind == kind && f.request == request && f.call == call) {
            // The program sees its whole time-out pass on the double's clock: 1000 ms moves it by
            // 1,000,000,000 ns.
            if (f.error == LIBUSB_ERROR_TIMEOUT) advance_to_ns(now_ns() + ns_of_ms(timeout_ms));
            // This error lasts: later calls find the device gone, not just this one.
            if (f.error == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
            return f.error;
        }
    }
    return 0;
}

int Device::control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                    unsigned timeout_ms) {
    // A request to a device that is gone is recorded too: it shows what the
    // program still tried.
    int result = gone_ ? LIBUSB_ERROR_NO_DEVICE : 0;
    if (result == 0) {
        advance_to_ns(now_ns() + control_ns);
        result = fault("control", request, timeout_ms);
    }
    // The index's low byte picks the channel, 1 for A and 2 for B, with 0 taken as A. For
    // read_eeprom the index is a word address, so it must not be read as a channel.
    const std::size_t number = request == read_eeprom || (index & 0xff) == 0 ? 1 : index & 0xff;
    // Only vendor requests to an existing channel pass; index 3 on a two-channel chip stalls. The
    // check also keeps the subscript below in range.
    if (result == 0 && ((type & 0x60) != LIBUSB_REQUEST_TYPE_VENDOR || number > channels_.size()))
        result = LIBUSB_ERROR_PIPE;
    if (result == 0) result = vendor_request(channels_[number - 1], request, value, index, data, length);
    record(config_.name, "control",
           hex_value(type) + " " + hex_value(request) + " " + hex_value(value) + " " + hex_value(index) + " " +
               std::to_string(length) + " " + std::to_string(result));
    return result;
}

int Device::vendor_request(Channel& channel, uint8_t request, uint16_t value, uint16_t index, unsigned char* data,
                           uint16_t length) {
    const bool channel_a = &channel == &channels_[0];
    switch (request) {
    case reset:
        if (!channel_a) return 0;
        // Lets the MCU have the bytes it would have taken by now, so that a flush drops only what
        // is still waiting.
        drain_to(now_ns());
        if (value == reset_sio || value == flush_tx) {
            tx_.clear();
            // Must go to zero together with tx_, or bulk_out would wait for room that is already
            // there.
            tx_bytes_ = 0;
        }
        if (value == reset_sio || value == flush_rx) rx_.purge_rx(now_ns() / 1000);
        return 0;
    case set_latency:
        // Only the low byte counts, so 0x0100 is refused just like 0.
        if ((value & 0xff) == 0) return LIBUSB_ERROR_PIPE;
        channel.latency_ms = static_cast<uint8_t>(value);
        return 0;
    case get_latency:
        if (length < 1) return LIBUSB_ERROR_OVERFLOW;
        data[0] = channel.latency_ms;
        return 1;
    case set_bit_mode: {
        // The mode is the high byte: a value of 0x40ff selects 0x40, sync FIFO.
        const uint8_t mode = static_cast<uint8_t>(value >> 8);
        if (channel_a) {
            // Comes before the mode changes, because mcu_hears() looks at the current mode: bytes
            // due before the switch are still judged by the old one.
            drain_to(now_ns());
            if (mode == 0) wedged_ = false;
            // Compares with the mode still in force, so it has to stand before the assignment
            // below.
            if (mode == sync_fifo && channel.bit_mode == sync_fifo) wedged_ = true;
        }
        channel.bit_mode = mode;
        return 0;
    }
    case read_pins:
        if (length < 1) return LIBUSB_ERROR_OVERFLOW;
        data[0] = 0xff;
        return 1;
    case poll_modem_status:
        if (length < 2) return LIBUSB_ERROR_OVERFLOW;
        std::copy(std::begin(modem_status), std::end(modem_status), data);
        return 2;
    case read_eeprom:
        if (length < 2) return LIBUSB_ERROR_OVERFLOW;
        // The index counts 16-bit words: 0x7f reads bytes 254 and 255, the checksum, and 0x80
        // wraps round to byte 0.
        data[0] = eeprom_[(2u * index) % eeprom_.size()];
        data[1] = eeprom_[(2u * index + 1) % eeprom_.size()];
        return 2;
    default:
        return std::find(std::begin(settings_requests), std::end(settings_requests), request) !=
                       std::end(settings_requests)
                   ? 0
                   : LIBUSB_ERROR_PIPE;
    }
}

// Decides whether drained bytes reach the MCU. When it is false they still leave the FIFO at the
// same rate, but are lost and bring no reply.
bool Device::mcu_hears() const {
    return mcu_ && channels_[0].bit_mode == sync_fifo && config_.eeprom == "fifo" && !wedged_;
}

void Device::drain_to(uint64_t t_ns) {
    while (!tx_.empty() && drained_ < config_.stall_after) {
        Packet& packet = tx_.front();
        // After a pause the MCU starts when the packet arrives; while busy, when it has finished
        // the bytes before.
        const uint64_t start = std::max(drain_clock_ns_, packet.t_ns);
        if (start >= t_ns) break;
        // Whole bytes only. With 100 ns a byte, a start at 1000 and t_ns 1350, 3 bytes are taken
        // and the clock stops at 1300; the 50 ns left over count in the next call.
        const uint64_t can = (t_ns - start) / config_.drain_ns;
        const std::size_t n = static_cast<std::size_t>(
            std::min<uint64_t>({packet.bytes.size() - packet.taken, can, config_.stall_after - drained_}));
        if (n == 0) break;
        const uint64_t end = start + n * config_.drain_ns;
        if (mcu_hears()) {
            replies_.clear();
            mcu_->receive(packet.bytes.data() + packet.taken, n, end / 1000, replies_);
            for (sim::Reply& reply : replies_) {
                // With no piece size set, a reply goes out whole.
                const std::size_t piece = config_.piece_bytes ? config_.piece_bytes : reply.bytes.size();
                if (piece >= reply.bytes.size()) {
                    rx_.deliver(reply.t_us, std::move(reply.bytes));
                    continue;
                }
                // With pieces of 7 bytes, 200 us apart, a 20-byte reply arrives as 7, 7 and 6
                // bytes at 0, 200 and 400 us after its own time.
                for (std::size_t at = 0, k = 0; at < reply.bytes.size(); at += piece, ++k) {
                    const auto first = reply.bytes.begin() + static_cast<std::ptrdiff_t>(at);
                    const auto last = first + static_cast<std::ptrdiff_t>(std::min(piece, reply.bytes.size() - at));
                    rx_.deliver(reply.t_us + k * config_.piece_gap_us, std::vector<uint8_t>(first, last));
                }
            }
        }
        packet.taken += n;
        tx_bytes_ -= n;
        // Counts over the device's whole life, even across flushes; stall_after is measured
        // against it.
        drained_ += n;
        drain_clock_ns_ = end;
        if (packet.taken == packet.bytes.size()) {
            spare_.push_back(std::move(packet.bytes));
            tx_.pop_front();
        }
    }
}

int Device::bulk(unsigned char endpoint, unsigned char* data, int length, int* transferred, unsigned timeout_ms) {
    *transferred = 0;
    if (gone_) return LIBUSB_ERROR_NO_DEVICE;
    const bool in = endpoint & LIBUSB_ENDPOINT_IN;
    // Undoes the numbering of build_descriptor: 0x83 and 0x04 both give 1. For endpoint 0 the
    // unsigned division yields a huge number, which the range check below refuses.
    const std::size_t number = in ? ((endpoint & 0x7f) - 1) / 2u : (endpoint - 2) / 2u;
    if (number >= channels_.size() || !channels_[number].claimed) return LIBUSB_ERROR_PIPE;
    // Comes after the claim check, so a transfer on an unclaimed channel does not count towards a
    // configured fault. A faulted transfer moves no bytes.
    if (const int error = fault(in ? "in" : "out", 0, timeout_ms)) {
        record(config_.name, in ? "in" : "out", "fault " + std::to_string(error));
        return error;
    }
    if (number != 0) {
        // Channels other than A swallow output at once: no time passes and nothing is recorded.
        if (!in) *transferred = length;
        return in ? bulk_in(channels_[number], data, length, transferred, timeout_ms) : 0;
    }
    return in ? bulk_in(channels_[0], data, length, transferred, timeout_ms)
              : bulk_out(data, length, transferred, timeout_ms);
}

// Packet by packet into the TX FIFO, each as soon as it has room.
int Device::bulk_out(const unsigned char* data, int length, int* transferred, unsigned timeout_ms) {
    // The transfer runs on its own copy of the time; the shared clock follows once, at the end.
    uint64_t t = now_ns();
    const uint64_t deadline = timeout_ms ? t + ns_of_ms(timeout_ms) : never;
    const auto size = static_cast<std::size_t>(length);
    std::size_t sent = 0;
    int result = 0;
    while (sent < size) {
        const std::size_t k = std::min<std::size_t>(packet_size(), size - sent);
        drain_to(t);
        while (tx_bytes_ + k > tx_fifo_bytes) {
            // The bytes that must leave first: with 4000 in the FIFO and a packet of 512, that is
            // 416.
            const uint64_t need = tx_bytes_ + k - tx_fifo_bytes;
            // The MCU would have to go past its limit to make the room: with stall_after 8192 and
            // 8000 drained, 416 more is too many.
            const bool stalled = drained_ + need > config_.stall_after;
            if (stalled && !stall_told_) {
                // Tells a test that waits for it when to interrupt the program.
                std::fputs("usb double: the TX FIFO is full and the MCU takes no more bytes\n", stderr);
                record(config_.name, "stalled", std::to_string(written_) + " bytes written");
                stall_told_ = true;
            }
            // The time when the last needed byte is out; 416 bytes at 100 ns take 41,600 ns.
            const uint64_t room = stalled ? never : std::max(t, drain_clock_ns_) + need * config_.drain_ns;
            if (room == never && deadline == never) {
                record(config_.name, "out",
                       "stalled with " + std::to_string(sent) + " of " + std::to_string(size) + " bytes, no time-out");
                // The record above is written first, as neither the MCU nor a time-out can end
                // this wait.
                wait_for_ever();
            }
            if (room > deadline) {
                // Packets already accepted stay in the FIFO and count in *transferred, so a
                // time-out can report part of the data as sent.
                t = deadline;
                result = LIBUSB_ERROR_TIMEOUT;
                break;
            }
            t = room;
            drain_to(t);
        }
        if (result != 0) break;
        // A packet that would cross the limit is not written at all. With vanish_after 100000 and
        // 512-byte packets, 195 go through (99,840 bytes) and the 196th finds the device gone.
        if (written_ + k > config_.vanish_after) {
            gone_ = true;
            result = LIBUSB_ERROR_NO_DEVICE;
            record(config_.name, "vanished");
            break;
        }
        std::vector<uint8_t> bytes;
        if (!spare_.empty()) {
            bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        bytes.assign(data + sent, data + sent + k);
        // Stamped before its bus time is added, so the MCU may start on it while it is still being
        // sent.
        tx_.push_back({t, std::move(bytes)});
        tx_bytes_ += k;
        written_ += k;
        sent += k;
        t += bus_ns(k);
    }
    // Time passes on failures too. The call returns once the packets are in the FIFO; the MCU may
    // take them only during a later call.
    advance_to_ns(t);
    *transferred = static_cast<int>(sent);
    record(config_.name, "out",
           std::to_string(sent) + " of " + std::to_string(size) + " " + std::to_string(result) +
               (record_data ? " " + hex_bytes(data, sent) : std::string()));
    return result;
}

// Channel A's answers as the chip sends them, the other channels' nothing
// but the latency timer's status packets.
int Device::bulk_in(Channel& channel, unsigned char* data, int length, int* transferred, unsigned) {
    sim::InPackets packets;
    packets.size = packet_size();
    // Read afresh for each transfer, so a set_latency request takes effect from the next read on.
    packets.latency_ns = ns_of_ms(channel.latency_ms);
    packets.ns_per_byte = bus_ns(1);
    packets.status = modem_status;
    const bool channel_a = &channel == &channels_[0];
    uint64_t t = now_ns();
    // The callback drains the TX FIFO up to the time it is given, so replies to bytes still
    // waiting there can join rx_ while the read is under way. Other channels have no MCU behind
    // them and skip this.
    const uint32_t n =
        (channel_a ? rx_ : channel.rx).transfer(data, static_cast<uint32_t>(length), t, packets, [&](uint64_t until) {
            if (channel_a) drain_to(until);
        });
    advance_to_ns(t);
    *transferred = static_cast<int>(n);
    return 0;
}

// Without a claim of channel A there is no model, and so nothing to write.
void Device::save() {
    if (!mcu_) return;
    for (const sim::Call& event : events_.calls()) {
        std::string words;
        for (const std::string& word : event.args) words += (words.empty() ? "" : " ") + word;
        // Recorded under the event's own time, not the time of saving.
        record(config_.name, "mcu", words, event.t_us);
    }
}

}  // namespace usb_double
