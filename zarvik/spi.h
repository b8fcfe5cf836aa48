// One SPI transaction on the headstage flash, relayed by the MCU as a
// pass-through frame. Every flash command travels through here.
#pragma once

#include <cstdint>

// Sends count command bytes (1 to 65535) in one chip-select period and,
// when reply is given, stores the count bytes the flash drove meanwhile.
// A transport failure is reported by its line and remembered in run_failed;
// bytes that did not arrive read as 0x00.
void Spi_Command(const uint8_t* command, uint8_t* reply, uint32_t count);

// A command that needs no answer.
void spi_send(const uint8_t* command, uint32_t count);
// A command of its opcode alone.
void send_opcode(uint8_t opcode);
