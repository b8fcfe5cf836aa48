#include "zarvik/flow.h"

#include "zarvik/channel.h"
#include "zarvik/flash.h"
#include "zarvik/flash_opcodes.h"

int Run_Flow(const Options& options) {
    (void)options;
    const uint8_t reset_enable[1] = {OP_RESET_ENABLE};
    Spi_Send(reset_enable, 1);
    if (!Spi_Identify(1) || !Spi_Check(1)) return 1;
    return RunFailed ? 1 : 0;
}
