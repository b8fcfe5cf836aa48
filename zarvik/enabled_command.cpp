/*
 * Puts the write enable ahead of a command, with fast_schedule choosing between two separate
 * exchanges and one batch.
 */
#include "zarvik/enabled_command.h"

#include "zarvik/flash_opcodes.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

void send_enabled(const uint8_t* command, uint32_t count) {
    static const uint8_t write_enable = OP_WRITE_ENABLE;
    if (!fast_schedule) {
        send_opcode(write_enable);
        spi_send(command, count);
        return;
    }
    // Array order is sending order: the enable comes first.
    const SpiTransaction both[] = {{&write_enable, 1, nullptr}, {command, count, nullptr}};
    spi_exchange(both, 2);
}
