/*
 * Closes the held descriptor before storing the next; negative means none.
 */
#include "UniqueFd.h"

#include <unistd.h>

namespace zs {

void UniqueFd::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace zs
