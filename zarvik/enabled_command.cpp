/*
 * Sets the flash's write-enable latch, then sends the command needing it.
 */
#include "zarvik/enabled_command.h"

#include "zarvik/flash_opcodes.h"
#include "zarvik/spi.h"

void send_enabled(const uint8_t* command, uint32_t count) {
    send_opcode(OP_WRITE_ENABLE);
    spi_send(command, count);
}
