/*
 * Resets the bit mode first, because FT_SetBitMode needs a handle still open.
 */
#include "link/channel_close.h"

CloseStatus reset_and_close(FT_HANDLE handle) {
    const FT_STATUS reset = FT_SetBitMode(handle, 0xFF, FT_BITMODE_RESET);
    return {reset, FT_Close(handle)};
}
