// FTDI's library opens the first channel with the description the program
// gives. Asked for one station among several, by its serial number or its
// USB path, this build cannot make that choice: it opens none rather than any.
#include <cstdio>

#include "platform/hardware/transport.h"
#include "platform/station_wanted.h"

bool transport_may_open() {
    const auto wanted = station_wanted();
    if (!wanted) return true;
    std::fprintf(stderr,
                 "d2xx: %s names \"%s\", but this build opens stations through FTDI's D2XX library and cannot choose "
                 "one: nothing was opened; attach only the station to use and unset %s\n",
                 wanted->variable, wanted->value.c_str(), wanted->variable);
    return false;
}
