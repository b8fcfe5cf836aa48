/*
 * Keeps open channels in a map under tokens counted up from 1, so a null handle finds nothing.
 */
#include "platform/usb/handle_registry.h"

#include <utility>

namespace usb {
namespace {

std::uintptr_t token_of(FT_HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

FT_HANDLE HandleRegistry::add(Channel channel) {
    ++last_;
    open_.emplace(last_, std::move(channel));
    return reinterpret_cast<FT_HANDLE>(last_);
}

Channel* HandleRegistry::find(FT_HANDLE handle) {
    const auto it = open_.find(token_of(handle));
    return it == open_.end() ? nullptr : &it->second;
}

// Destroys the channel, leaving pointers from find dangling; an unknown handle changes nothing.
void HandleRegistry::remove(FT_HANDLE handle) { open_.erase(token_of(handle)); }

}  // namespace usb
