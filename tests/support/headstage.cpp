/*
 * Brings the link up inside the test process in the order it needs: cleared state, attached
 * device, open channel, handshake, then optional flash identification, so that a test can begin at
 * the flash commands.
 */
#include "tests/support/headstage.h"

#include "sim/settings.h"
#include "zarvik/flash_identify.h"
#include "zarvik/handshake.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/state.h"

namespace testing_support {

void Headstage::start(const std::string& settings, bool identify) {
    reset_state();
    device_ = std::make_unique<sim::Device>(sim::parse_settings(settings));
    sim::attach(device_.get());
    open_channel();
    testing::internal::CaptureStdout();
    start_headstage();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(out.find("Headstage detected"), std::string::npos) << out;
    if (identify) {
        ASSERT_EQ(Spi_Identify(0), 1);
    }
}

void Headstage::TearDown() {
    // Detach first: the device that was attached by raw pointer is destroyed next.
    sim::attach(nullptr);
    device_.reset();
}

std::vector<sim::Call> Headstage::calls_since(size_t from) const {
    const auto& all = device_->transcript().calls();
    return {all.begin() + long(from), all.end()};
}

}  // namespace testing_support
