#include "zarvik/protection.h"

#include <cstdio>
#include <optional>

#include "zarvik/flash.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/spi.h"

namespace {

constexpr uint8_t kProtectionBits = 0x7C;
constexpr uint8_t kIssiFunctionLock = 0x02;  // function register bit 1

// The status bits a family's lock tests, and the value it writes.
struct LockValues {
    uint8_t mask;
    uint8_t value;
    bool function_bit;  // ISSI: protection is moved to the bottom of the array first
};

std::optional<LockValues> lock_values(FlashFamily family) {
    switch (family) {
    case FLASH_ISSI:
        return LockValues{0x3C, 0x1C, true};
    case FLASH_N25Q:
        return LockValues{0x7C, 0x3C, false};
    case FLASH_W25Q:
        return LockValues{0x7C, 0x34, false};
    case FLASH_SST:
    case FLASH_W25X:
    case FLASH_NONE:
        return std::nullopt;
    }
    return std::nullopt;
}

void write_enable() {
    const uint8_t command[1] = {OP_WRITE_ENABLE};
    Spi_Send(command, 1);
}

void write_register(uint8_t opcode, uint8_t value) {
    write_enable();
    const uint8_t command[2] = {opcode, value};
    Spi_Send(command, 2);
}

uint8_t read_function_register() {
    const uint8_t command[2] = {OP_READ_FUNCTION, 0x00};
    uint8_t reply[2] = {};
    Spi_Command(command, reply, 2);
    return reply[1];
}

}  // namespace

void Unprotect_Lower() {
    if (!lock_values(FlashType)) return;
    if ((Spi_ReadStatus() & kProtectionBits) == 0) return;
    std::puts("Unprotecting lower part of the flash.");
    write_register(OP_WRITE_STATUS, 0x00);
}

void Protect_Lower() {
    std::optional<LockValues> lock = lock_values(FlashType);
    if (!lock) return;
    if (lock->function_bit && !(read_function_register() & kIssiFunctionLock))
        write_register(OP_WRITE_FUNCTION, kIssiFunctionLock);
    if ((Spi_ReadStatus() & lock->mask) == lock->value) return;
    std::puts("Protecting lower part of the flash.");
    write_register(OP_WRITE_STATUS, lock->value);
}
