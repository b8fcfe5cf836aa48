// kelvask: puts the nRF52 into its DFU bootloader with one MCU command.
#include <cstdint>
#include <cstdio>

#include "link/link.h"
#include "link/mcu_commands.h"
#include "platform/interrupt.h"

#if LINK_WINDOWS
constexpr uint8_t kDfuOpcode = OP_NRF_DFU_ENTRY_WINDOWS;
constexpr const char* kDefaultDescription = "DockingStation A";
#else
constexpr uint8_t kDfuOpcode = OP_NRF_DFU_ENTRY;
#endif

int main(int argc, char** argv) {
    catch_interrupts();
#if LINK_WINDOWS
    // The description is used only when it is the sole argument.
    ftdi_open(argc == 2 ? argv[1] : kDefaultDescription);
#else
    (void)argc;
    (void)argv;
    ftdi_open();
#endif
    ftdi_flush();
    std::puts("Putting nRF52 into DFU mode...");
    const uint8_t command[3] = {kDfuOpcode, kCommandTail1, kCommandTail2};
    ftdi_send(command, 3);
    ftdi_flush();
    ftdi_close();
    return 0;
}
