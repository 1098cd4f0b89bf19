#pragma once

#include <QList>

class QScreen;

namespace zs {

/// The pool of overlay panels a capture session leases, one per display. Main thread.
///
/// For now it only remembers which displays it was warmed for: the session that would lease
/// the panels is still the small stand-in that shows none.
class OverlayPanelPool {
public:
    /// Created on first use.
    static OverlayPanelPool& shared();

    /// Warms one panel per screen.
    void prewarm(const QList<QScreen*>& screens);
    /// How many screens the last prewarm covered.
    int warmedScreenCount() const { return m_warmed; }

private:
    int m_warmed = 0;
};

} // namespace zs
