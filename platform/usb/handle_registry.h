// The open channels by handle. A handle is a token, never a pointer, so an
// unknown, stale or garbage handle is only looked up, never dereferenced,
// and a closed handle stays invalid when a later open reuses memory.
#pragma once

#include "platform/d2xx.h"
#include "platform/usb/channel.h"

#include <cstdint>
#include <map>

namespace usb {

class HandleRegistry {
public:
    FT_HANDLE add(Channel channel);
    Channel* find(FT_HANDLE handle);  // null unless the handle is open
    void remove(FT_HANDLE handle);

private:
    std::map<std::uintptr_t, Channel> open_;
    std::uintptr_t last_ = 0;
};

}  // namespace usb
