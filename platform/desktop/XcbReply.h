#pragma once

#include <cstdlib>
#include <memory>

namespace zs {

/// Frees what xcb hands over to be freed with free(): replies, errors, events, key-code lists.
struct XcbFree {
    void operator()(void* pointer) const noexcept { std::free(pointer); }
};

/// Owns one xcb reply (or error, or event); empty when the request failed.
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

/// Takes ownership of what an xcb call returned; null stays null.
template <typename T>
XcbReply<T> ownReply(T* reply) {
    return XcbReply<T>(reply);
}

} // namespace zs
