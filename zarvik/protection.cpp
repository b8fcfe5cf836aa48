#include "zarvik/protection.h"

#include <cstdio>

#include "zarvik/enabled_command.h"
#include "zarvik/flash_family.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_status.h"
#include "zarvik/flash_waits.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

namespace {

constexpr uint8_t kIssiFunctionLock = 0x02;  // function register bit 1

// The write keeps the flash busy for milliseconds, and a command sent
// meanwhile is lost; after a wait that runs out the flow goes on as it would.
// The status as the wait last read it.
uint8_t write_register(uint8_t opcode, uint8_t value) {
    const uint8_t command[2] = {opcode, value};
    send_enabled(command, sizeof command);
    return register_write_wait();
}

// A status write that the flash did not take (its write enable ignored, say)
// leaves the protection as it was; the caller must not go on as if it had changed.
uint8_t expect_protection(bool took, const char* change, uint8_t status) {
    if (took) return 1;
    std::fprintf(stderr, "The lower part of the flash did not %s: its status register reads 0x%02X\n", change, status);
    return 0;
}

uint8_t read_function_register() {
    const uint8_t command[2] = {OP_READ_FUNCTION, 0x00};
    uint8_t reply[2] = {};
    Spi_Command(command, reply, 2);
    return reply[1];
}

}  // namespace

uint8_t unprotect_lower() {
    const LockValues lock = family_traits(FlashType).lock;
    if (!lock.lockable) return 1;
    if ((read_status() & lock.locked_bits) == 0) return 1;
    std::puts("Unprotecting lower part of the flash.");
    const uint8_t status = write_register(OP_WRITE_STATUS, lock.unlock_value);
    return expect_protection((status & lock.locked_bits) == 0, "unlock", status);
}

uint8_t protect_lower() {
    const LockValues lock = family_traits(FlashType).lock;
    if (!lock.lockable) return 1;
    if (lock.function_bit && !(read_function_register() & kIssiFunctionLock))
        write_register(OP_WRITE_FUNCTION, kIssiFunctionLock);
    if ((read_status() & lock.lock_mask) == lock.lock_value) return 1;
    std::puts("Protecting lower part of the flash.");
    const uint8_t status = write_register(OP_WRITE_STATUS, lock.lock_value);
    return expect_protection((status & lock.lock_mask) == lock.lock_value, "lock", status);
}
