// In-process fixture for zarvik's flash code: a simulated device attached
// to this process, the channel opened as zarvik opens it, the headstage in
// its programming state, and zarvik's module state reset.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/current.h"
#include "sim/device.h"
#include "tests/support/spi_frames.h"

namespace testing_support {

class Headstage : public ::testing::Test {
protected:
    // Builds the device from settings text and opens the channel. With
    // identify set, the flash is identified quietly as a run would.
    void start(const std::string& settings, bool identify = true);
    void TearDown() override;

    sim::Device& device() { return *device_; }
    // The transcript's calls from index `from` on.
    std::vector<sim::Call> calls_since(size_t from) const;
    size_t mark() const { return device_->transcript().calls().size(); }

private:
    std::unique_ptr<sim::Device> device_;
};

}  // namespace testing_support
