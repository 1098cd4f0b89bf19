#pragma once

#include "Dispatch.h"
#include "LifetimeGuard.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QPainter;

namespace zs {

class WindowPixelWriter;

/// One display as the pool sees it: its display ID (none when the screen has none), its frame
/// in global top-left coordinates and its backing scale. Tests describe fake screens with it.
struct OverlayScreen {
    std::optional<std::uint32_t> displayID;
    QRectF frame;
    double scale = 1;
    QPointer<QScreen> screen;

    /// The Qt screen's display ID (by RandR monitor), geometry and device pixel ratio.
    static OverlayScreen from(QScreen* screen);
};

/// A borderless, override-redirect top-level window that covers one display during a capture
/// session, at level 1000. Its X background is the frozen picture when it has one, else none,
/// so the display keeps its pixels from the moment it is mapped until its content first
/// paints. Main thread only.
class OverlayPanel : public QWidget {
public:
    /// The display surface a panel was fitted to: frame and scale.
    struct SurfaceSignature {
        QRectF frame;
        double scale = 1;
        bool operator==(const SurfaceSignature&) const = default;
    };
    static SurfaceSignature signatureOf(const OverlayScreen& screen) {
        return {screen.frame, screen.scale};
    }

    static constexpr std::int64_t level = 1000;

    /// A hidden panel over the frame, its native window not yet created.
    explicit OverlayPanel(const QRectF& frame);
    ~OverlayPanel() override;

    std::optional<SurfaceSignature> configuredSurface;
    std::optional<SurfaceSignature> presentedSurface;
    std::uint64_t surfacePresentationToken = 0;

    /// Fits the panel to the screen (fixed to its frame) and returns the new token; a new
    /// surface must show a frame again.
    std::uint64_t fitSurface(const OverlayScreen& screen);
    /// Records the first frame of the fit the token names; false for an older fit or a screen
    /// whose frame or scale changed since.
    bool markSurfacePresented(const OverlayScreen& screen, std::uint64_t token);

    /// Clicks pass through the panel to what is below it.
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    /// Puts the widget over the whole panel (none takes the current one out, without deleting
    /// it). The panel does not own it.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_content; }

    /// Maps the panel and raises it, once no screen grab of ours runs (at once otherwise);
    /// then raises the hint chips above it.
    void orderFront();
    /// Hides the panel, also a mapping still waiting for a grab, and lets go of its frozen
    /// picture.
    void orderOut();
    /// Makes the frozen display picture (the display's snapshot, its size in pixels) the
    /// native window's X background, so that the server draws it the moment the panel maps,
    /// before the content first paints. A picture that cannot serve leaves the panel without
    /// a background.
    void setFrozenPicture(const QImage& picture);
    bool hasFrozenPicture() const { return m_hasFrozenPicture; }
    /// Qt made the panel a buffer the size of its display to paint it (the editor did).
    bool holdsWindowBuffer() const;
    /// The X window number; 0 until the native window exists.
    std::uint32_t windowNumber() const;
    /// Creates the native window and reports the panel's level for window lists.
    void createNativeWindow();

    /// Content the panel draws itself while its X background is the frozen picture.
    struct DirectContent {
        /// Where the content differs from the frozen picture, in the panel's coordinates.
        std::function<QRegion()> changedRegion;
        /// Paints the content, the picture included, with the painter in the panel's
        /// coordinates (a tile of the window may be all it holds).
        std::function<void(QPainter&)> paint;
        /// Once, after the first drawing was sent to the window.
        std::function<void()> onFirstFrame;
    };
    /// Draws the content straight into the window, and only where it differs from the
    /// frozen picture, with no window-sized buffer: until endDirectDrawing() or until the
    /// frozen picture goes. False, with Qt painting the panel as before, when the panel has
    /// no frozen picture or its window takes no pixels that way.
    bool beginDirectDrawing(DirectContent content);
    /// Qt paints the whole panel again.
    void endDirectDrawing();
    bool drawsDirectly() const { return m_direct.has_value(); }
    /// Draws the region (panel coordinates) again on a later turn.
    void invalidateDirect(const QRegion& region);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyInputTransparency();
    void clearFrozenPicture();
    void scheduleDirectDrawing();
    void drawDirectly();

    bool m_ignoresMouseEvents = true;
    bool m_hasFrozenPicture = false;
    std::optional<DirectContent> m_direct;
    std::unique_ptr<WindowPixelWriter> m_pixelWriter;
    std::uint32_t m_pixelWriterWindow = 0;
    /// Window pixels that show something other than the frozen picture.
    QRegion m_drawnDirectly;
    /// Panel coordinates waiting to be drawn.
    QRegion m_directDirty;
    bool m_directScheduled = false;
    bool m_directFrameSent = false;
    QPointer<QWidget> m_content;
    std::uint64_t m_orderFrontGeneration = 0;
};

/// The pool of overlay panels, one ready panel per display kept fitted between sessions so a
/// session can cover the displays without first creating windows. Main thread only.
///
/// Without a compositor a mapped full-screen panel is opaque and would black the display out,
/// so the warm-up never maps one: it creates and fits the native window, which counts as the
/// panel's first frame, reported on a later turn of the main queue.
class OverlayPanelPool {
public:
    /// What the pool uses outside itself; standardEnvironment() binds the real ones.
    struct Environment {
        /// The screens in the system's order.
        std::function<std::vector<OverlayScreen>()> screens;
        /// Runs a block on a later turn of the main queue.
        std::function<void(std::function<void()>)> post;
        /// Runs a work item on the main queue after the seconds given.
        std::function<void(const WorkItemPtr&, double)> after;
        /// Hands the heap pages freed by an idle drop back to the system.
        std::function<void()> returnFreedMemory;
        /// Told the window numbers of the panels an idle drop warmed in place of the old ones,
        /// so that the next session does not wait for a window list to find them.
        std::function<void(const std::set<std::uint32_t>&)> panelsReplaced;
    };
    static Environment standardEnvironment();

    static constexpr double warmupTimeout = 5.0;
    /// Seconds without a capture session after which the pool lets go of the panels it keeps
    /// (a used panel holds a window buffer the size of its display) and warms fresh ones.
    static constexpr double idleDropDelay = 10.0;
    /// The same after a session whose panel was painted into a buffer of its display's size.
    static constexpr double bufferDropDelay = 2.0;

    explicit OverlayPanelPool(Environment environment = standardEnvironment());
    ~OverlayPanelPool();
    OverlayPanelPool(const OverlayPanelPool&) = delete;
    OverlayPanelPool& operator=(const OverlayPanelPool&) = delete;

    /// Created on first use and kept for the run.
    static OverlayPanelPool& shared();

    /// Warms one panel per display that a session does not use; drops the panels of displays
    /// that are gone. Screens without a display ID are skipped.
    void prewarm(const std::vector<OverlayScreen>& screens);
    void prewarm(const QList<QScreen*>& screens);
    /// A panel fitted to the screen, out of warming or ready, else a new one. The caller
    /// configures and shows it.
    OverlayPanel* leasePanel(const OverlayScreen& screen);
    OverlayPanel* leasePanel(QScreen* screen);
    /// Takes a leased panel back: ready again when its surface still matches, warmed again
    /// when the display changed, discarded when the display is gone or it was not leased. A
    /// window that is not a panel is only hidden.
    void returnPanel(QWidget* window);

    OverlayPanel* warmingPanel(std::uint32_t displayID) const;
    OverlayPanel* readyPanel(std::uint32_t displayID) const;
    bool hasWarmupTimeout(std::uint32_t displayID) const;
    /// Panels leased for the display and not yet returned (0 when it has no entry).
    int leaseCount(std::uint32_t displayID) const;
    bool hasLeaseCountEntry(std::uint32_t displayID) const;
    bool isLeased(const OverlayPanel* panel) const;
    /// True while the drop after the last returned lease waits for its time.
    bool hasPendingIdleDrop() const { return m_idleDrop != nullptr; }

private:
    struct PanelLease {
        std::optional<std::uint32_t> displayID;
        QPointer<OverlayPanel> panel;
    };

    OverlayPanel* makePanel(const OverlayScreen& screen);
    void prune(const std::vector<std::uint32_t>& kept);
    OverlayPanel* takeOutOfWarming(std::uint32_t displayID);
    void warmUp(OverlayPanel* panel, const OverlayScreen& screen, std::uint32_t displayID);
    void becomeReady(OverlayPanel* panel, std::uint32_t displayID);
    void reset(OverlayPanel* panel);
    void discard(OverlayPanel* panel);
    void tearDownWarmupView(OverlayPanel* panel);
    void scheduleIdleDrop(double delay);
    void cancelIdleDrop();
    void dropIdlePanels();

    Environment m_environment;
    std::map<std::uint32_t, QPointer<OverlayPanel>> m_panelsByDisplayID;
    std::map<std::uint32_t, QPointer<OverlayPanel>> m_warmingPanelsByDisplayID;
    std::map<std::uint32_t, WorkItemPtr> m_warmupTimeoutsByDisplayID;
    std::map<const OverlayPanel*, PanelLease> m_leasedPanels;
    std::map<std::uint32_t, int> m_leaseCountsByDisplayID;
    WorkItemPtr m_idleDrop;
    LifetimeGuard m_lifetime;
};

} // namespace zs
