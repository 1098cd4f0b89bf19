/*
 * Hands out the one process-wide set of flags, created on first use.
 */
#include "CancelEditManger.h"

namespace zs {

CancelEditManger& CancelEditManger::shared() {
    static CancelEditManger instance;
    return instance;
}

} // namespace zs
