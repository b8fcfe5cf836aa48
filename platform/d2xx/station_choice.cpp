// FTDI's library opens the first channel with the description the program
// gives. Asked for one station among several by its serial number, this
// build cannot make that choice: it opens none rather than any.
#include <cstdio>
#include <cstdlib>

#include "platform/hardware/transport.h"

bool transport_may_open() {
    const char* serial = std::getenv(kSerialVariable);
    if (!serial || !*serial) return true;
    std::fprintf(
        stderr,
        "d2xx: %s names \"%s\", but this build opens stations through FTDI's D2XX library and cannot choose one "
        "by serial number: nothing was opened; attach only the station to use and unset %s\n",
        kSerialVariable, serial, kSerialVariable);
    return false;
}
