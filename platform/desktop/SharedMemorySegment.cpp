/*
 * Creates a System V shared-memory segment, maps it into this process and has the X server attach
 * it too, undoing the local steps when a later one fails.
 */
#include "SharedMemorySegment.h"

#include "XcbReply.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace zs {

std::variant<SharedMemorySegment, SharedMemorySegment::Failure>
SharedMemorySegment::attach(xcb_connection_t* connection, std::size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return Failure::noMemory;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return Failure::noMemory;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    const auto error =
        ownReply(xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, 0)));
    // Runs only after the server has answered, so the id still exists when it attaches; from here
    // the existing mappings alone keep the memory.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(address);
        return Failure::refusedByServer;
    }
    return SharedMemorySegment{segment, static_cast<std::uint8_t*>(address), bytes};
}

} // namespace zs
