#include "zarvik/enabled_command.h"

#include "link/mcu_commands.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {
constexpr uint32_t kWriteEnableFrame = kSpiFrameHeader + 1;
}  // namespace

uint8_t* enabled_payload(uint32_t count) {
    if (!fast_schedule) {
        send_opcode(OP_WRITE_ENABLE);
        return frame_payload(0, count);
    }
    *frame_payload(0, 1) = OP_WRITE_ENABLE;
    return frame_payload(kWriteEnableFrame, count);
}

void send_enabled(uint32_t count) {
    if (!fast_schedule)
        spi_exchange(kSpiFrameHeader + count, nullptr, count);
    else
        spi_exchange(kWriteEnableFrame + kSpiFrameHeader + count, nullptr, 1 + count);
}
