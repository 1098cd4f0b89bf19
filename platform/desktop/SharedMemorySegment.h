#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

struct xcb_connection_t;

namespace zs {

/// A System V shared-memory segment mapped here and attached to the X server, which can then
/// read and write it in place. It is marked for removal at once: the memory goes with the last
/// attachment, even when this process dies.
struct SharedMemorySegment {
    /// The server's name for it (an xcb_shm_seg_t).
    std::uint32_t id = 0;
    std::uint8_t* address = nullptr;
    std::size_t size = 0;

    enum class Failure {
        /// No segment of that size could be made or mapped here.
        noMemory,
        /// The server refused to attach it (a remote display, or no MIT-SHM).
        refusedByServer,
    };

    /// Makes a segment of the size and attaches it on the connection (one round trip).
    static std::variant<SharedMemorySegment, Failure> attach(xcb_connection_t* connection,
                                                             std::size_t bytes);
};

} // namespace zs
