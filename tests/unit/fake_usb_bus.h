// A scripted USB bus for the backend's unit tests: the devices it lists, the
// transfers its reads deliver, calls that fail, a virtual clock, and a log
// of every call the backend makes.
#pragma once

#include "platform/usb/usb_bus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FakeUsb {
    std::vector<usb::DeviceInfo> devices;
    std::map<std::size_t, usb::OpenError> refused;   // device index -> why its open fails
    usb::SyncFifo sync_fifo = usb::SyncFifo::ready;  // what every open finds on channel A
    std::deque<int> write_takes;                     // bytes successive writes take in their time-out; else all
    int interrupt_at_write = 0;                      // the write, counted from 1, from which the user interrupted
    std::deque<std::string> transfers;               // what successive reads deliver; "" is an idle latency period
    std::map<std::string, int> fail_at;              // call name -> the call, counted from 1, from which it fails
    std::map<std::string, int> calls;
    unsigned packet_size = 512;
    uint64_t ms_per_transfer = 16;  // each read and write takes this long
    uint64_t clock_ms = 0;
    std::string written;
    std::vector<std::string> log;

    // Logs the call; -1 when it is to fail, else 0.
    int call(const std::string& name, const std::string& arguments) {
        log.push_back(name + arguments);
        const int n = ++calls[name];
        const auto fail = fail_at.find(name);
        return fail != fail_at.end() && n >= fail->second ? -1 : 0;
    }
};

class FakePort final : public usb::Port {
public:
    explicit FakePort(FakeUsb& usb) : usb_(usb) {}

    int read(uint8_t* data, int size) override {
        usb_.clock_ms += usb_.ms_per_transfer;
        if (usb_.call("read", " " + std::to_string(size)) < 0) {
            return -1;
        }
        if (usb_.transfers.empty()) {
            return 0;
        }
        // The payload that the transfer's packets can carry.
        const std::size_t room = static_cast<std::size_t>(size) / usb_.packet_size * (usb_.packet_size - 2);
        std::string& next = usb_.transfers.front();
        const std::size_t n = std::min(room, next.size());
        std::copy_n(next.begin(), n, data);
        next.erase(0, n);
        if (next.empty()) {
            usb_.transfers.pop_front();
        }
        return static_cast<int>(n);
    }

    int write(const uint8_t* data, int size, uint32_t timeout_ms) override {
        usb_.clock_ms += usb_.ms_per_transfer;
        if (usb_.call("write", " " + std::to_string(size) + " within " + std::to_string(timeout_ms)) < 0) {
            return -1;
        }
        int taken = size;
        if (!usb_.write_takes.empty()) {
            taken = std::min(size, usb_.write_takes.front());
            usb_.write_takes.pop_front();
        }
        usb_.written.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(taken));
        return taken;
    }

    unsigned packet_size() const override { return usb_.packet_size; }
    int set_bit_mode(uint8_t mask, uint8_t mode) override { return usb_.call("bit_mode", args(mask, mode)); }
    int set_flow_control(uint16_t mode, uint8_t xon, uint8_t xoff) override {
        return usb_.call("flow", args(mode, xon, xoff));
    }
    int set_event_char(uint8_t character, bool enabled) override {
        return usb_.call("event_char", args(character, enabled));
    }
    int set_error_char(uint8_t character, bool enabled) override {
        return usb_.call("error_char", args(character, enabled));
    }
    int set_latency_timer(uint8_t ms) override { return usb_.call("latency", args(ms)); }
    int flush(usb::Queues queues) override {
        static const char* const names[] = {" rx", " tx", " both"};
        return usb_.call("flush", names[static_cast<int>(queues)]);
    }
    int close() override { return usb_.call("close", ""); }

private:
    template <class... Values>
    static std::string args(Values... values) {
        std::string text;
        ((text += " " + std::to_string(static_cast<unsigned>(values))), ...);
        return text;
    }

    FakeUsb& usb_;
};

class FakeBus final : public usb::Bus {
public:
    explicit FakeBus(FakeUsb& usb) : usb_(usb) {}

    std::vector<usb::DeviceInfo> devices() override {
        usb_.call("devices", "");
        return usb_.devices;
    }

    usb::Opened open(std::size_t device, int channel) override {
        usb_.call("open", " " + std::to_string(device) + " " + std::to_string(channel));
        const auto refusal = usb_.refused.find(device);
        if (refusal != usb_.refused.end()) {
            return {nullptr, refusal->second};
        }
        return {std::make_unique<FakePort>(usb_), usb::OpenError::failed, usb_.sync_fifo};
    }

    // The listing of the stations is tested against the USB double.
    bool unreadable() override { return false; }
    usb::Inspected inspect(std::size_t device, int channel) override {
        usb_.call("inspect", " " + std::to_string(device) + " " + std::to_string(channel));
        return {};
    }

    uint64_t now_ms() override { return usb_.clock_ms; }

    bool interrupted() override {
        return usb_.interrupt_at_write != 0 && usb_.calls["write"] >= usb_.interrupt_at_write;
    }

private:
    FakeUsb& usb_;
};
