#include "OverlayPanelPool.h"

namespace zs {

OverlayPanelPool& OverlayPanelPool::shared() {
    static OverlayPanelPool pool;
    return pool;
}

void OverlayPanelPool::prewarm(const QList<QScreen*>& screens) {
    m_warmed = static_cast<int>(screens.size());
}

} // namespace zs
