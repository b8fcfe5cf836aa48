#include "platform/sleep.h"

#include <cerrno>
#include <ctime>

#include "platform/interrupt.h"
#include "platform/trace/calls.h"
#include "platform/hardware/trace_writer.h"

namespace {
void pause_us(uint32_t us) {
    timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // A signal ends nanosleep early and leaves the time still to sleep in
    // `left`; one that asks the run to end ends the pause too, and the
    // caller's next check of the record ends the run.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        if (Interrupted) return;
    }
}
}  // namespace

void sleep_us(uint32_t us) {
    if (!trace::tracing()) return pause_us(us);
    trace::Span pause;
    pause_us(us);
    pause.end(trace::sleep_call(us), -1);
}
