/*
 * Shows a text tip beside an anchor after a delay, and paints the bubble behind it. A show request
 * queues a cancellable item on the main queue; when that runs, the tip is built, placed above or
 * below the anchor, kept on its display and faded in once no screen grab is running. Hiding
 * cancels the queued item and removes the tip at once. The current tip and the queued item are
 * shared statics without a lock, so code that touches them belongs on the main thread.
 */
#include "ToolTipWindow.h"

#include "BubbleContentView.h"
#include "OwnWindowRegistry.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace zs {

namespace {

std::shared_ptr<ToolTipWindow>& currentTip() {
    static std::shared_ptr<ToolTipWindow> tip;
    return tip;
}

// The item stays here after it has run, since present does not clear it; a non-null value
// therefore does not prove that a tip is still due.
WorkItemPtr& pendingItem() {
    static WorkItemPtr item;
    return item;
}

// Hidden around our own screen grabs and shown again afterwards.
void registerWithGrabs() {
    // The static's initializer runs once, so the hooks are registered with the first tip only.
    // They look up currentTip() at each call and so follow later tips too.
    static const bool registered = [] {
        BubbleContentView::hideAroundGrabs([] { return ToolTipWindow::visibleWindowNumbers(); },
                                           []() -> QWidget* {
                                               return currentTip() && currentTip()->isVisible()
                                                          ? currentTip()->view()
                                                          : nullptr;
                                           });
        return true;
    }();
    (void)registered;
}

} // namespace

ToolTipWindow::ToolTipWindow(const QString& text)
    : m_font(BubbleContentView::messageFont()), m_size(panelSize(text, m_font)),
      m_view(std::make_unique<BubbleContentView>(
          text, m_font, QSize(int(std::ceil(m_size.width())), int(std::ceil(m_size.height()))))) {}

ToolTipWindow::~ToolTipWindow() {
    // Runs before the members are destroyed, so m_view can still give its number; 0 means there is
    // no level to clear.
    if (const std::uint32_t number = windowNumber()) {
        OwnWindowRegistry::shared().clearLevel(number);
    }
}

QSizeF ToolTipWindow::panelSize(const QString& text, const QFont& font) {
    const QSizeF textSize = BubbleContentView::textSize(text, font);
    // A text 100.2 wide gives 101 + 54 = 155. drawBubbleBackground takes 13 off each side, which
    // leaves a bubble 129 wide.
    return {std::ceil(textSize.width()) + 30 + 24, BubbleContentView::lineHeight(font) + 12 + 24};
}

bool ToolTipWindow::isVisible() const {
    return m_view->isVisible();
}

std::uint32_t ToolTipWindow::windowNumber() const {
    return m_view->windowNumber();
}

void ToolTipWindow::show(const QString& text, const QRectF& anchor, double delay) {
    // Replaces a request that is still waiting, so only the latest one appears. A tip already on
    // screen stays until present or hide removes it.
    if (pendingItem()) {
        pendingItem()->cancel();
        pendingItem().reset();
    }
    auto item = std::make_shared<DispatchWorkItem>([text, anchor] { present(text, anchor); });
    pendingItem() = item;
    DispatchQueue::main().asyncAfter(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(delay)),
        item);
}

void ToolTipWindow::hide() {
    // Without this, a tip requested earlier could still come up after the call to hide.
    if (pendingItem()) {
        pendingItem()->cancel();
        pendingItem().reset();
    }
    if (currentTip()) {
        currentTip()->m_view->orderOut();
        currentTip().reset();
    }
}

void ToolTipWindow::present(const QString& text, const QRectF& anchor) {
    registerWithGrabs();
    if (currentTip()) {
        currentTip()->m_view->orderOut();
    }
    auto tip = makeMainThreadOwned(new ToolTipWindow(text));
    // Must be set before afterGrabs below, whose callback fades in only the tip that is current.
    currentTip() = tip;
    // Near a display's edge the tip slides along it instead of running off.
    const QPointF topLeft = keptOnDisplay(origin(anchor, tip->m_size, mainScreenMetrics()),
                                          tip->m_size, displayAt(anchor.center()));
    tip->m_view->move(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())));
    // Asking for winId() makes Qt create the native window while the tip is still hidden, ahead of
    // the use of its number.
    tip->m_view->winId();
    OwnWindowRegistry::shared().setLevel(tip->windowNumber(), level);
    // A tip that comes up while one of our own screen grabs runs waits for its end.
    OwnWindowRegistry::shared().afterGrabs([weak = std::weak_ptr<ToolTipWindow>(tip)] {
        // The weak pointer does not keep a tip alive while it waits; one that was hidden or
        // replaced in the meantime is not shown.
        const auto waiting = weak.lock();
        if (waiting && currentTip() == waiting) {
            waiting->m_view->fadeIn(fadeInDuration);
        }
    });
}

std::shared_ptr<ToolTipWindow> ToolTipWindow::current() {
    return currentTip();
}

WorkItemPtr ToolTipWindow::pendingWorkItem() {
    return pendingItem();
}

std::vector<std::uint32_t> ToolTipWindow::visibleWindowNumbers() {
    if (!DispatchQueue::isMainThread()) {
        return DispatchQueue::main().sync([] { return visibleWindowNumbers(); });
    }
    const auto& tip = currentTip();
    if (tip && tip->isVisible() && tip->windowNumber() >= 1) {
        return {tip->windowNumber()};
    }
    return {};
}

ToolTipWindow::MainScreenMetrics ToolTipWindow::mainScreenMetrics() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    const QRect frame = screen->geometry();
    // Adds the height to y because QRect::bottom() is one less than the true edge.
    return {double(frame.y() + frame.height()), double(screen->availableGeometry().height())};
}

QPointF ToolTipWindow::origin(const QRectF& anchor, QSizeF panelSize,
                              const MainScreenMetrics& mainScreen) {
    const double x = anchor.center().x() - panelSize.width() * 0.5;
    // The bubble sits 13 points inside the panel, so its visible edge is 15 points off the
    // anchor on either side.
    const double aboveTop = anchor.top() - 2 - panelSize.height();
    // Measured upwards from the main screen's bottom edge, as the fit test counts it.
    const double topFromBottom = mainScreen.bottom - aboveTop;
    // With bottom 1080, visible height 1040 and a panel 52 high, an anchor top of 60 puts the
    // panel at 6, which is 1074 from the bottom, so it goes below. An anchor top of 200 gives 934
    // and it stays above.
    if (topFromBottom > mainScreen.visibleHeight) {
        return {x, anchor.bottom() + 2};
    }
    return {x, aboveTop};
}

QPointF ToolTipWindow::keptOnDisplay(QPointF topLeft, QSizeF panelSize, const QRectF& display) {
    // displayAt gives an empty rectangle when there are no screens; the position is then left
    // alone.
    if (display.isEmpty())
        return topLeft;
    constexpr double inset = 13;
    const auto clampAxis = [](double at, double length, double start, double end) {
        // The bubble spans at + inset … at + length − inset.
        const double least = start - inset;
        // The transparent margin may hang over the edge. On a display from 0 to 1920, a panel 200
        // wide may start between -13 and 1733; at 1733 the bubble ends exactly at 1920.
        const double most = end + inset - length;
        // std::clamp needs its low bound not above its high one, so a panel too long for the
        // display is aligned to the start edge instead.
        return most < least ? least : std::clamp(at, least, most);
    };
    return {
        clampAxis(topLeft.x(), panelSize.width(), display.left(), display.left() + display.width()),
        clampAxis(topLeft.y(), panelSize.height(), display.top(),
                  display.top() + display.height())};
}

QRectF ToolTipWindow::displayAt(QPointF point) {
    const QPoint at = point.toPoint();
    if (QScreen* screen = QGuiApplication::screenAt(at))
        return screen->geometry();
    QRectF nearest;
    double best = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect frame = screen->geometry();
        const QPoint inside(std::clamp(at.x(), frame.left(), frame.right()),
                            std::clamp(at.y(), frame.top(), frame.bottom()));
        const double distance = (inside - at).manhattanLength();
        // The first screen is taken whatever its distance, as best starts at 0. On a tie the
        // earlier screen stays.
        if (nearest.isEmpty() || distance < best) {
            nearest = frame;
            best = distance;
        }
    }
    return nearest;
}

QColor ToolTipWindow::bubbleColor() {
    return QColor(0x0D, 0x1B, 0x3E);
}

QColor ToolTipWindow::shadowColor() {
    // 0.16 * 255 is 40.8, which rounds to an alpha of 41.
    return QColor(0, 0, 0, int(std::lround(0.16 * 255)));
}

QColor ToolTipWindow::textColor() {
    return QColor(255, 255, 255, int(std::lround(0.89 * 255)));
}

void ToolTipWindow::paintBubbleWindow(QPainter& painter, const QRect& rect, bool translucent) {
    if (translucent) {
        // Source mode overwrites old pixels with transparency; under SourceOver a transparent fill
        // would change nothing. The mode must go back before the shadow layers, which have to
        // blend.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawBubbleBackground(painter, rect);
    } else {
        painter.fillRect(rect, bubbleColor());
    }
}

void ToolTipWindow::drawBubbleBackground(QPainter& painter, const QRectF& rect) {
    const QRectF bubble = rect.adjusted(13, 13, -13, -13);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A blur of radius 4 approximated by stacked, widening rounded rectangles whose alphas sum
    // to the shadow colour's.
    constexpr int kBlurSteps = 4;
    QColor layer = shadowColor();
    layer.setAlphaF(layer.alphaF() / kBlurSteps);
    for (int i = kBlurSteps; i >= 1; --i) {
        QPainterPath shadow;
        // The widest layer reaches 4 out and, shifted down by 2, ends 6 below the bubble, well
        // within the 13 margin.
        shadow.addRoundedRect(bubble.translated(0, 2).adjusted(-i, -i, i, i), 6 + i, 6 + i);
        painter.fillPath(shadow, layer);
    }
    QPainterPath path;
    path.addRoundedRect(bubble, 6, 6);
    painter.fillPath(path, bubbleColor());
    painter.restore();
}

} // namespace zs
