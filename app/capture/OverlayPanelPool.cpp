/*
 * Keeps a hidden window ready for each identified display and lends it to capture sessions.
 * `prewarm` fits new or outdated panels and files them as warming; the first frame or a timeout
 * moves them to ready. `leasePanel` takes a panel from either map, and `returnPanel` resets it and
 * files it again or discards it. Some time after the last lease ends, the idle panels are replaced
 * by fresh ones. A leased panel shows its content through Qt or, over a frozen picture, draws only
 * the changed regions straight into its native window. All pool state belongs to the main thread.
 */
#include "OverlayPanelPool.h"

#include "CursorChipWindow.h"
#include "OwnWindowRegistry.h"
#include "ScreenCapture.h"
#include "ScreenSnapshotProvider.h"
#include "WindowPixelWriter.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cassert>
#include <chrono>
#include <cmath>
#include <malloc.h>
#include <utility>

namespace zs {
namespace {

/// The content of a warming panel. Its first frame is the native window's creation, reported
/// once on a later turn of the main queue unless the view is torn down first.
class OverlayWarmupView : public QWidget {
public:
    explicit OverlayWarmupView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
    }

    std::function<void()> onFirstFramePresented;

    void schedulePresentation(const std::function<void(std::function<void()>)>& post) {
        // Only the first call posts, so the frame is reported at most once per view.
        if (m_didSchedulePresentation)
            return;
        m_didSchedulePresentation = true;
        post([view = QPointer<OverlayWarmupView>(this)] {
            if (!view)
                return;
            // The callback is moved out before it runs, because it can lead through `becomeReady`
            // to this view's own teardown, which clears the member. The local copy keeps the
            // running closure alive.
            if (auto presented = std::exchange(view->onFirstFramePresented, {}))
                presented();
        });
    }

    void tearDown() { onFirstFramePresented = {}; }

private:
    bool m_didSchedulePresentation = false;
};

// Tells the pool's own warm-up content from a session's view: null for any other content and for
// none.
OverlayWarmupView* warmupViewOf(OverlayPanel* panel) {
    return dynamic_cast<OverlayWarmupView*>(panel->contentView());
}

/// The region with every rectangle scaled and widened to whole pixels: panel points to window
/// pixels and back.
QRegion scaledOutward(const QRegion& region, double factor) {
    QRegion scaled;
    // A 5 × 5 rectangle at (10, 10) with factor 1.5 runs from 15 to 22.5 and becomes 8 × 8 at (15,
    // 15). Rounding to the nearest pixel instead could leave a stale edge.
    for (const QRect& r : region)
        scaled += QRectF(r.x() * factor, r.y() * factor, r.width() * factor, r.height() * factor)
                      .toAlignedRect();
    return scaled;
}

void checkMainThread() {
    assert(DispatchQueue::isMainThread() && "the overlay panel pool is main-thread only");
}

} // namespace

OverlayScreen OverlayScreen::from(QScreen* screen) {
    OverlayScreen described;
    if (screen == nullptr)
        return described;
    described.displayID = displayIDForScreen(screen);
    described.frame = screen->geometry();
    described.scale = screen->devicePixelRatio();
    described.screen = screen;
    return described;
}

// ---- OverlayPanel ----

OverlayPanel::OverlayPanel(const QRectF& frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    // Nothing is painted behind the content: the display shows through until it paints.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // `discard` closes panels; this keeps such a close from counting as the application's last
    // window.
    setAttribute(Qt::WA_QuitOnClose, false);
    setGeometry(frame.toAlignedRect());
}

OverlayPanel::~OverlayPanel() {
    m_direct.reset();
    // The number is 0 while no native window was created, and then there is no level to clear.
    if (const std::uint32_t number = windowNumber())
        OwnWindowRegistry::shared().clearLevel(number);
    // Content the session lent survives the panel; a warm-up view is the panel's own.
    if (m_content && !dynamic_cast<OverlayWarmupView*>(m_content.data()))
        m_content->setParent(nullptr);
}

// Lays the panel over the display and returns the token that `markSurfacePresented` expects back.
// Every call raises the token, so a frame reported for an earlier fit is refused: fitted with 4
// and again with 5, the panel ignores a report carrying 4. An unchanged signature keeps the record
// of an earlier presentation, so the panel need not be warmed again.
std::uint64_t OverlayPanel::fitSurface(const OverlayScreen& screen) {
    const SurfaceSignature signature = signatureOf(screen);
    if (!configuredSurface || *configuredSurface != signature)
        presentedSurface.reset();
    ++surfacePresentationToken;
    // A panel covers exactly its display: no moving, no resizing.
    const QRect frame = screen.frame.toAlignedRect();
    setGeometry(frame);
    setFixedSize(frame.size());
    configuredSurface = signature;
    return surfacePresentationToken;
}

bool OverlayPanel::markSurfacePresented(const OverlayScreen& screen, std::uint64_t token) {
    const SurfaceSignature current = signatureOf(screen);
    // The token rules out an older fit, and the signature rules out a screen other than the one
    // last fitted.
    if (token != surfacePresentationToken || !configuredSurface || *configuredSurface != current)
        return false;
    presentedSurface = current;
    return true;
}

void OverlayPanel::setIgnoresMouseEvents(bool ignores) {
    m_ignoresMouseEvents = ignores;
    setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
    // A hidden panel gets no input: its native window takes the state when it is shown. Each
    // change is several requests to the server, and every session would make two.
    if (isVisible())
        applyInputTransparency();
}

void OverlayPanel::applyInputTransparency() {
    // On the native window directly: changing a created widget's flags would recreate it.
    QWindow* window = windowHandle();
    if (window && window->flags().testFlag(Qt::WindowTransparentForInput) != m_ignoresMouseEvents)
        window->setFlag(Qt::WindowTransparentForInput, m_ignoresMouseEvents);
}

void OverlayPanel::setContentView(QWidget* view) {
    if (m_content == view)
        return;
    // Updates are off during direct drawing, so it has to end before another view can paint
    // through Qt.
    endDirectDrawing();
    if (m_content) {
        m_content->hide();
        // The old view is handed back without a parent rather than deleted; whoever lent it still
        // owns it.
        m_content->setParent(nullptr);
    }
    m_content = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        // Changing the parent hides a widget, so it has to be shown again explicitly.
        view->show();
    }
}

void OverlayPanel::createNativeWindow() {
    // Asking for the id creates the native window on the first call and just returns it later.
    // `windowNumber` only reads the id, so the level can be registered only after this.
    winId();
    if (QWindow* window = windowHandle())
        window->setFlag(Qt::WindowTransparentForInput, m_ignoresMouseEvents);
    OwnWindowRegistry::shared().setLevel(windowNumber(), level);
}

void OverlayPanel::orderFront() {
    createNativeWindow();
    // Showing may have to wait for a grab to end. If `orderOut` or another `orderFront` comes
    // first, the number has moved on and the waiting block does nothing: taken at 1, then raised
    // to 2 by `orderOut`, it returns without showing the panel.
    const std::uint64_t generation = ++m_orderFrontGeneration;
    // Mapped during one of our screen grabs, the panel would be in the picture.
    OwnWindowRegistry::shared().afterGrabs([panel = QPointer<OverlayPanel>(this), generation] {
        if (!panel || panel->m_orderFrontGeneration != generation)
            return;
        panel->show();
        panel->raise();
        // Raising the panel has just put it above the chips, which belong on top.
        CursorChipWindow::raiseVisibleChips();
    });
}

void OverlayPanel::orderOut() {
    ++m_orderFrontGeneration;
    hide();
    clearFrozenPicture();
}

void OverlayPanel::setFrozenPicture(const QImage& picture) {
    createNativeWindow();
    const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    const auto capture = ScreenCapture::shared();
    if (picture.size() != pixels || !capture ||
        !capture->setWindowBackground(windowNumber(), picture)) {
        clearFrozenPicture();
        return;
    }
    m_hasFrozenPicture = true;
}

void OverlayPanel::clearFrozenPicture() {
    // Direct drawing relies on the picture for everything it does not paint, so it cannot outlast
    // it.
    endDirectDrawing();
    // The background holds the snapshot's shared memory, which the next grab writes again.
    if (!std::exchange(m_hasFrozenPicture, false))
        return;
    if (const auto capture = ScreenCapture::shared())
        capture->setWindowBackground(windowNumber(), QImage());
}

std::uint32_t OverlayPanel::windowNumber() const {
    return std::uint32_t(internalWinId());
}

bool OverlayPanel::holdsWindowBuffer() const {
    const QBackingStore* store = backingStore();
    return store != nullptr && !store->size().isEmpty();
}

// Starts painting past Qt's buffer and returns false, changing nothing on screen, when there is no
// frozen picture, a callback is missing or the writer cannot be used. The caller then has to show
// its content through Qt.
bool OverlayPanel::beginDirectDrawing(DirectContent content) {
    if (!m_hasFrozenPicture || !content.paint || !content.changedRegion)
        return false;
    // The writer is kept from one session to the next and rebuilt only when the native window is a
    // different one.
    if (!m_pixelWriter || m_pixelWriterWindow != windowNumber()) {
        m_pixelWriterWindow = windowNumber();
        m_pixelWriter = std::make_unique<WindowPixelWriter>(m_pixelWriterWindow);
    }
    if (!m_pixelWriter->isUsable())
        return false;
    m_direct = std::move(content);
    m_drawnDirectly = QRegion();
    m_directFrameSent = false;
    // No paint through Qt, so no buffer the size of the display is made for it.
    setUpdatesEnabled(false);
    // The exposed region comes in window pixels. It leaves the record of drawn pixels as it is and
    // is converted to panel points before it is marked dirty.
    m_pixelWriter->onExposed = [this](const QRegion& exposed) {
        // The server drew the frozen picture there.
        m_drawnDirectly -= exposed;
        invalidateDirect(scaledOutward(exposed, 1 / devicePixelRatioF()));
    };
    // The whole panel starts dirty, so the first pass covers everything that differs from the
    // picture.
    invalidateDirect(QRegion(rect()));
    return true;
}

void OverlayPanel::endDirectDrawing() {
    if (!m_direct)
        return;
    // Dropped first: a drawing timer that is still pending finds no content and returns.
    m_direct.reset();
    m_directDirty = QRegion();
    m_drawnDirectly = QRegion();
    if (m_pixelWriter)
        m_pixelWriter->onExposed = {};
    // Enabling updates repaints the whole panel through Qt.
    setUpdatesEnabled(true);
}

void OverlayPanel::invalidateDirect(const QRegion& region) {
    if (!m_direct)
        return;
    m_directDirty += region & rect();
    scheduleDirectDrawing();
}

void OverlayPanel::showEvent(QShowEvent* event) {
    // Before the map, which follows the event.
    applyInputTransparency();
    QWidget::showEvent(event);
    // Regions marked while the panel was hidden were kept but not scheduled; this picks them up.
    scheduleDirectDrawing();
}

// Gathers the invalidations of one turn into a single drawing. While hidden or with nothing dirty
// no timer is started, and the dirty region stays for later.
void OverlayPanel::scheduleDirectDrawing() {
    if (!m_direct || m_directScheduled || m_directDirty.isEmpty() || !isVisible())
        return;
    m_directScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before drawing, so an invalidation made by the paint callback gets a timer of
        // its own.
        m_directScheduled = false;
        drawDirectly();
    });
}

// Brings the dirty part of the window up to date. Pixels drawn earlier that no longer differ from
// the frozen picture are cleared back to it, those that do differ are painted tile by tile, and
// dirty pixels in neither group are left alone. Regions are kept in panel points until here and in
// window pixels from here on.
void OverlayPanel::drawDirectly() {
    if (!m_direct || !m_pixelWriter || !isVisible())
        return;
    const double scale = devicePixelRatioF();
    const QRegion dirty = scaledOutward(std::exchange(m_directDirty, QRegion()), scale);
    const QRegion changed = scaledOutward(m_direct->changedRegion() & rect(), scale);
    // What no longer differs from the picture gets the background back from the server;
    // what differs is painted in tiles of bounded size.
    for (const QRect& r : (dirty & m_drawnDirectly) - changed)
        m_pixelWriter->clear(r);
    const QRegion painted = dirty & changed;
    for (const QRect& r : painted) {
        // Bands are as high as the tile limit allows for the width, and at least one row. If the
        // limit were 100000 pixels, a rectangle 1920 wide and 120 high would go out in bands of
        // 52, 52 and 16 rows.
        const int rows = std::max(1, WindowPixelWriter::maxTilePixels / std::max(1, r.width()));
        for (int top = r.top(); top <= r.bottom(); top += rows) {
            // `bottom` is the last row inside the rectangle, hence the + 1 when counting the rows
            // left.
            const QRect band(r.left(), top, r.width(), std::min(rows, r.bottom() + 1 - top));
            QImage tile = m_pixelWriter->tile(band.size());
            if (tile.isNull())
                continue;
            tile.setDevicePixelRatio(scale);
            {
                // The scope ends the painter before the tile is sent, so all drawing has reached
                // the image.
                QPainter painter(&tile);
                // The tile's pixel ratio lets the callback paint in panel points; the shift brings
                // the band's corner to the tile's origin. At scale 2 a band starting at pixel row
                // 100 is moved up by 50 points.
                painter.translate(-QPointF(band.topLeft()) / scale);
                m_direct->paint(painter);
            }
            m_pixelWriter->put(tile, band.topLeft());
        }
    }
    // Outside the dirty region the record stays as it was; inside, just the painted pixels remain.
    // The next pass clears from this record.
    m_drawnDirectly = (m_drawnDirectly - dirty) | painted;
    m_pixelWriter->flush();
    // Reported once for each `beginDirectDrawing`, after the flush, even when nothing had to be
    // painted.
    if (!std::exchange(m_directFrameSent, true) && m_direct->onFirstFrame)
        m_direct->onFirstFrame();
}

// ---- OverlayPanelPool ----

OverlayPanelPool::Environment OverlayPanelPool::standardEnvironment() {
    Environment environment;
    // Asked anew on each call, so a display added or removed since the last one is taken into
    // account.
    environment.screens = [] {
        std::vector<OverlayScreen> screens;
        for (QScreen* screen : QGuiApplication::screens())
            screens.push_back(OverlayScreen::from(screen));
        return screens;
    };
    environment.post = [](std::function<void()> block) {
        DispatchQueue::main().async(std::move(block));
    };
    environment.after = [](const WorkItemPtr& item, double seconds) {
        // Seconds are turned into whole nanoseconds: 0.5 becomes 500000000.
        DispatchQueue::main().asyncAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::duration<double>(seconds)),
                                         item);
    };
    // Off the main thread: a trim walks the whole heap.
    environment.returnFreedMemory = [] {
        DispatchQueue::global(QoS::background).async([] { malloc_trim(0); });
    };
    environment.panelsReplaced = [](const std::set<std::uint32_t>& windowNumbers) {
        ScreenSnapshotProvider::shared().prefetchContent(windowNumbers);
    };
    return environment;
}

OverlayPanelPool::OverlayPanelPool(Environment environment)
    : m_environment(std::move(environment)) {}

OverlayPanelPool::~OverlayPanelPool() {
    // Timers are cancelled first, since their blocks work on the pool. Ready and warming panels
    // are then deleted at once, while leased ones are left to their borrowers. An entry whose
    // panel is already gone is skipped.
    for (auto& [id, item] : m_warmupTimeoutsByDisplayID)
        item->cancel();
    cancelIdleDrop();
    auto close = [](const QPointer<OverlayPanel>& panel) {
        if (panel)
            delete panel.data();
    };
    for (auto& [id, panel] : m_panelsByDisplayID)
        close(panel);
    for (auto& [id, panel] : m_warmingPanelsByDisplayID)
        close(panel);
}

OverlayPanelPool& OverlayPanelPool::shared() {
    // Kept to the end of the process; its panels die with the application's windows.
    static auto* pool = new OverlayPanelPool;
    return *pool;
}

OverlayPanel* OverlayPanelPool::makePanel(const OverlayScreen& screen) {
    return new OverlayPanel(screen.frame);
}

void OverlayPanelPool::reset(OverlayPanel* panel) {
    panel->orderOut();
    panel->setWindowOpacity(1.0);
    // The focus is looked up among the panel's children, so it has to be cleared while the content
    // is still attached.
    if (QWidget* focus = panel->focusWidget())
        focus->clearFocus();
    panel->setContentView(nullptr);
    panel->setIgnoresMouseEvents(true);
}

void OverlayPanelPool::tearDownWarmupView(OverlayPanel* panel) {
    if (auto* view = warmupViewOf(panel)) {
        // The callback is cleared before the view goes, so a presentation already posted reports
        // nothing. Deletion is deferred because this can run inside that very callback.
        view->tearDown();
        panel->setContentView(nullptr);
        view->deleteLater();
    }
}

void OverlayPanelPool::discard(OverlayPanel* panel) {
    // Null is accepted because callers pass on expired pointers and the result of
    // `takeOutOfWarming` unchecked.
    if (panel == nullptr)
        return;
    // Goes before `reset`, which would only detach the warm-up view and leave it with no owner.
    tearDownWarmupView(panel);
    reset(panel);
    panel->close();
    panel->deleteLater();
}

// Ends the warming of a display's panel and hands the panel to the caller, who must file, lease or
// discard it. The map entry and the timeout go even when the panel itself was destroyed meanwhile;
// the result is then null, as it is for a display with nothing warming.
OverlayPanel* OverlayPanelPool::takeOutOfWarming(std::uint32_t displayID) {
    auto it = m_warmingPanelsByDisplayID.find(displayID);
    if (it == m_warmingPanelsByDisplayID.end())
        return nullptr;
    OverlayPanel* panel = it->second.data();
    m_warmingPanelsByDisplayID.erase(it);
    if (auto timeout = m_warmupTimeoutsByDisplayID.find(displayID);
        timeout != m_warmupTimeoutsByDisplayID.end()) {
        timeout->second->cancel();
        m_warmupTimeoutsByDisplayID.erase(timeout);
    }
    if (panel) {
        tearDownWarmupView(panel);
        panel->setContentView(nullptr);
    }
    return panel;
}

// Files the panel as the display's single ready one; a different panel in that place is discarded.
// It is reached from the first frame, from the timeout and from a returned lease, and whatever
// comes first cancels the timeout.
void OverlayPanelPool::becomeReady(OverlayPanel* panel, std::uint32_t displayID) {
    takeOutOfWarming(displayID);
    reset(panel);
    auto ready = m_panelsByDisplayID.find(displayID);
    if (ready != m_panelsByDisplayID.end() && ready->second && ready->second != panel)
        discard(ready->second);
    m_panelsByDisplayID[displayID] = panel;
}

void OverlayPanelPool::warmUp(OverlayPanel* panel, const OverlayScreen& screen,
                              std::uint32_t displayID) {
    auto warming = m_warmingPanelsByDisplayID.find(displayID);
    // Only a different panel is discarded here; warming the same one again keeps it.
    if (warming == m_warmingPanelsByDisplayID.end() || warming->second != panel) {
        if (OverlayPanel* previous = takeOutOfWarming(displayID))
            discard(previous);
    }
    const std::uint64_t token = panel->fitSurface(screen);

    panel->setWindowOpacity(1.0);
    panel->setIgnoresMouseEvents(true);
    auto* view = new OverlayWarmupView(nullptr);
    view->resize(screen.frame.size().toSize());
    const LifetimeGuard::Token alive = m_lifetime.token();
    // The block may run after the pool, the panel or this fit is gone. It goes on only if all
    // three still stand and the map still names this panel, so a panel leased in the meantime is
    // not pulled back to ready.
    view->onFirstFramePresented = [this, alive, weakPanel = QPointer<OverlayPanel>(panel), screen,
                                   token, displayID] {
        if (!alive || !weakPanel)
            return;
        if (!weakPanel->markSurfacePresented(screen, token))
            return;
        auto current = m_warmingPanelsByDisplayID.find(displayID);
        if (current != m_warmingPanelsByDisplayID.end() && current->second == weakPanel)
            becomeReady(weakPanel, displayID);
    };
    panel->setContentView(view);
    // Filed before the presentation is scheduled, because the callback acts only on a panel it
    // finds here.
    m_warmingPanelsByDisplayID[displayID] = panel;
    // In place of ordering the panel front: its native window, created and fitted.
    panel->createNativeWindow();
    view->schedulePresentation(m_environment.post);

    // Keeps a panel from warming forever if no frame is reported. This way does not mark the
    // surface as presented, so a panel without a matching earlier presentation is warmed again by
    // the next `prewarm`.
    auto timeout = std::make_shared<DispatchWorkItem>(
        [this, alive, weakPanel = QPointer<OverlayPanel>(panel), displayID] {
            if (!alive || !weakPanel)
                return;
            auto current = m_warmingPanelsByDisplayID.find(displayID);
            if (current != m_warmingPanelsByDisplayID.end() && current->second == weakPanel)
                becomeReady(weakPanel, displayID);
        });
    // An older timer for this display would otherwise fire early and end the new warm-up too soon.
    if (auto old = m_warmupTimeoutsByDisplayID.find(displayID);
        old != m_warmupTimeoutsByDisplayID.end())
        old->second->cancel();
    m_warmupTimeoutsByDisplayID[displayID] = timeout;
    if (m_environment.after)
        m_environment.after(timeout, warmupTimeout);
}

// Discards the panels and timers of displays that are not in the list. Leased panels are not
// touched; they are dealt with when they come back.
void OverlayPanelPool::prune(const std::vector<std::uint32_t>& kept) {
    auto isKept = [&kept](std::uint32_t id) {
        return std::find(kept.begin(), kept.end(), id) != kept.end();
    };
    for (auto it = m_panelsByDisplayID.begin(); it != m_panelsByDisplayID.end();) {
        if (isKept(it->first)) {
            ++it;
            continue;
        }
        OverlayPanel* panel = it->second.data();
        it = m_panelsByDisplayID.erase(it);
        discard(panel);
    }
    // The ids are collected first, since `takeOutOfWarming` erases from the map this loop walks
    // over.
    std::vector<std::uint32_t> goneWarming;
    for (const auto& [id, panel] : m_warmingPanelsByDisplayID) {
        if (!isKept(id))
            goneWarming.push_back(id);
    }
    for (std::uint32_t id : goneWarming)
        discard(takeOutOfWarming(id));
    for (auto it = m_warmupTimeoutsByDisplayID.begin(); it != m_warmupTimeoutsByDisplayID.end();) {
        if (isKept(it->first)) {
            ++it;
            continue;
        }
        it->second->cancel();
        it = m_warmupTimeoutsByDisplayID.erase(it);
    }
}

void OverlayPanelPool::prewarm(const std::vector<OverlayScreen>& screens) {
    checkMainThread();
    std::vector<std::uint32_t> kept;
    for (const auto& screen : screens) {
        // The maps are keyed by display id, so a screen without one gets no panel in advance.
        if (screen.displayID)
            kept.push_back(*screen.displayID);
    }
    prune(kept);
    for (const auto& screen : screens) {
        if (!screen.displayID)
            continue;
        const std::uint32_t id = *screen.displayID;
        const auto signature = OverlayPanel::signatureOf(screen);
        // While a session holds this display's panel no second one is built; `returnPanel` files
        // or warms that panel later.
        if (leaseCount(id) > 0)
            continue;
        if (OverlayPanel* warming = warmingPanel(id)) {
            // A warming panel needs only the right fit, as its frame is still to come. A ready
            // one, below, must have presented with the current signature.
            if (warming->configuredSurface == signature)
                continue;
            // Ends the outdated warm-up with its timer but keeps the panel, which is fitted anew.
            takeOutOfWarming(id);
            warmUp(warming, screen, id);
        } else if (OverlayPanel* ready = readyPanel(id)) {
            if (ready->presentedSurface == signature)
                continue;
            // Taken out of the ready map first, so the panel is never filed as ready and warming
            // at once.
            m_panelsByDisplayID.erase(id);
            warmUp(ready, screen, id);
        } else {
            warmUp(makePanel(screen), screen, id);
        }
    }
}

void OverlayPanelPool::prewarm(const QList<QScreen*>& screens) {
    std::vector<OverlayScreen> described;
    for (QScreen* screen : screens)
        described.push_back(OverlayScreen::from(screen));
    prewarm(described);
}

OverlayPanel* OverlayPanelPool::leasePanel(const OverlayScreen& screen) {
    checkMainThread();
    // A session is starting, so the replacement of idle panels planned after the last one is
    // called off.
    cancelIdleDrop();
    OverlayPanel* panel = nullptr;
    if (screen.displayID) {
        // A panel still warming is usable at once: its native window exists and only the report of
        // its frame is missing.
        panel = takeOutOfWarming(*screen.displayID);
        if (panel == nullptr) {
            if (auto ready = m_panelsByDisplayID.find(*screen.displayID);
                ready != m_panelsByDisplayID.end()) {
                panel = ready->second.data();
                m_panelsByDisplayID.erase(ready);
            }
        }
    }
    if (panel) {
        panel->fitSurface(screen);
    } else {
        panel = makePanel(screen);
        panel->fitSurface(screen);
        // A panel for a screen without an id is handed out unrecorded; `returnPanel` finds no
        // lease for it and discards it.
        if (!screen.displayID)
            return panel;
    }
    m_leasedPanels[panel] = PanelLease{screen.displayID, panel};
    ++m_leaseCountsByDisplayID[*screen.displayID];
    return panel;
}

OverlayPanel* OverlayPanelPool::leasePanel(QScreen* screen) {
    return leasePanel(OverlayScreen::from(screen));
}

void OverlayPanelPool::returnPanel(QWidget* window) {
    checkMainThread();
    auto* panel = dynamic_cast<OverlayPanel*>(window);
    // A window that is not a panel is only hidden and stays with its owner.
    if (panel == nullptr) {
        if (window)
            window->hide();
        return;
    }
    auto lease = m_leasedPanels.find(panel);
    if (lease == m_leasedPanels.end()) {
        discard(panel);
        return;
    }
    const std::optional<std::uint32_t> displayID = lease->second.displayID;
    m_leasedPanels.erase(lease);
    // A panel the editor painted holds a buffer the size of its display, which the overlay
    // does not need: it goes soon, though not during the copy that ends a session (freeing it
    // keeps the server busy for milliseconds).
    if (m_leasedPanels.empty())
        scheduleIdleDrop(panel->holdsWindowBuffer() ? bufferDropDelay : idleDropDelay);
    if (!displayID) {
        discard(panel);
        return;
    }
    const std::uint32_t id = *displayID;
    if (auto count = m_leaseCountsByDisplayID.find(id); count != m_leaseCountsByDisplayID.end()) {
        // The entry goes with the last lease, so counts in the map stay above zero: two leases
        // leave 1 after the first return and no entry after the second.
        if (--count->second <= 0)
            m_leaseCountsByDisplayID.erase(count);
    }
    reset(panel);
    std::optional<OverlayScreen> screen;
    if (m_environment.screens) {
        // The display is looked up again because it may have been unplugged or changed during the
        // lease. If it is gone, the panel goes too.
        for (const auto& candidate : m_environment.screens()) {
            if (candidate.displayID == id) {
                screen = candidate;
                break;
            }
        }
    }
    if (!screen) {
        discard(panel);
        return;
    }
    // The surface no longer fits the display as it is now, so the panel is warmed again instead of
    // being filed as ready.
    if (panel->presentedSurface != OverlayPanel::signatureOf(*screen)) {
        warmUp(panel, *screen, id);
        return;
    }
    // `becomeReady` also clears the warming entry but ignores the panel it gets back, so another
    // panel warming for this display has to be discarded here.
    if (OverlayPanel* warming = takeOutOfWarming(id))
        discard(warming);
    becomeReady(panel, id);
}

void OverlayPanelPool::scheduleIdleDrop(double delay) {
    // At most one drop is pending; a new request starts the wait again.
    cancelIdleDrop();
    m_idleDrop = std::make_shared<DispatchWorkItem>([this, alive = m_lifetime.token()] {
        if (alive)
            dropIdlePanels();
    });
    if (m_environment.after)
        m_environment.after(m_idleDrop, delay);
}

void OverlayPanelPool::cancelIdleDrop() {
    if (auto item = std::exchange(m_idleDrop, nullptr))
        item->cancel();
}

void OverlayPanelPool::dropIdlePanels() {
    m_idleDrop.reset();
    // Leases are checked again when the timer fires, so no replacement happens during a session.
    if (!m_leasedPanels.empty())
        return;
    // A panel that was shown keeps its window buffer while hidden; a fresh one has none until
    // it is shown, yet its native window is ready for the next session all the same.
    std::vector<OverlayPanel*> dropped;
    for (const auto& [id, panel] : m_panelsByDisplayID)
        dropped.push_back(panel.data());
    // Emptied before the discards, so that `prewarm` below finds no old panel to keep and builds a
    // new one for each display.
    m_panelsByDisplayID.clear();
    std::vector<std::uint32_t> warming;
    for (const auto& [id, panel] : m_warmingPanelsByDisplayID)
        warming.push_back(id);
    for (std::uint32_t id : warming)
        dropped.push_back(takeOutOfWarming(id));
    for (OverlayPanel* panel : dropped)
        discard(panel);
    if (m_environment.screens)
        prewarm(m_environment.screens());
    if (m_environment.panelsReplaced) {
        std::set<std::uint32_t> fresh;
        for (const auto& [id, panel] : m_warmingPanelsByDisplayID) {
            // `warmUp` has already created the native windows, so the new numbers are known here
            // although no panel was shown.
            if (panel && panel->windowNumber() > 0)
                fresh.insert(panel->windowNumber());
        }
        if (!fresh.empty())
            m_environment.panelsReplaced(fresh);
    }
    // The panels go on a later turn of the main queue; the pages they free are returned after.
    if (m_environment.post && m_environment.returnFreedMemory)
        m_environment.post(m_environment.returnFreedMemory);
}

OverlayPanel* OverlayPanelPool::warmingPanel(std::uint32_t displayID) const {
    // Null stands both for a display without an entry and for an entry whose panel has been
    // destroyed.
    auto it = m_warmingPanelsByDisplayID.find(displayID);
    return it == m_warmingPanelsByDisplayID.end() ? nullptr : it->second.data();
}

OverlayPanel* OverlayPanelPool::readyPanel(std::uint32_t displayID) const {
    auto it = m_panelsByDisplayID.find(displayID);
    return it == m_panelsByDisplayID.end() ? nullptr : it->second.data();
}

bool OverlayPanelPool::hasWarmupTimeout(std::uint32_t displayID) const {
    return m_warmupTimeoutsByDisplayID.count(displayID) != 0;
}

int OverlayPanelPool::leaseCount(std::uint32_t displayID) const {
    auto it = m_leaseCountsByDisplayID.find(displayID);
    return it == m_leaseCountsByDisplayID.end() ? 0 : it->second;
}

bool OverlayPanelPool::hasLeaseCountEntry(std::uint32_t displayID) const {
    return m_leaseCountsByDisplayID.count(displayID) != 0;
}

bool OverlayPanelPool::isLeased(const OverlayPanel* panel) const {
    return m_leasedPanels.count(panel) != 0;
}

} // namespace zs
