// How every program ends its hold on the MCU channel: bit mode 0 (reset),
// then close.
#pragma once

#include "platform/d2xx.h"

struct CloseStatus {
    FT_STATUS reset;
    FT_STATUS close;
};

// The close is made whatever the reset returned; each caller decides which
// of the two statuses it looks at.
CloseStatus reset_and_close(FT_HANDLE handle);
