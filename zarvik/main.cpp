// zarvik: programs, verifies or extracts the headstage's SPI flash through
// the device's MCU, locks or unlocks its lower part, shows model and serial
// number, and clears the settings.
#include <cstdio>

#include "platform/interrupt.h"
#include "zarvik/descriptors.h"
#include "zarvik/flow.h"
#include "zarvik/handshake.h"
#include "zarvik/mcu_channel.h"
#include "zarvik/options.h"
#include "zarvik/schedule.h"

// The banner's version is the protocol's, fixed, whatever the package's.
constexpr int kBannerMajor = 2;
constexpr int kBannerMinor = 9;

int main(int argc, char** argv) {
    note_given_descriptors();  // before catch_interrupts fills closed standard descriptors
    catch_interrupts();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("zarvik v%d.%d\n", kBannerMajor, kBannerMinor);
    Options options;
    if (!parse_options(argc, argv, options)) Usage();
    choose_schedule();
    open_channel();
    start_headstage();
    Closing_Sequence(run_flow(options));
}
