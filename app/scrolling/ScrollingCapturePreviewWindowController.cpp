/*
 * Owns the floating preview window: it builds the title strip and content, places the window clear
 * of the captured area and sorts out how it closes. Each update picks the screen under the area,
 * computes a size and a place, then hands the image to the view controller. When no clear place
 * exists the window is hidden, and a later update brings it back if it had been asked for. Closing
 * by either button ends in windowWillClose, which runs the close callback unless pin or confirm
 * has locked it. Callbacks reach the controller through a shared cell that its destructor empties.
 */
#include "ScrollingCapturePreviewWindowController.h"

#include "AssetColors.h"
#include "AssetImages.h"
#include "LocalizedBundle.h"
#include "OwnWindowRegistry.h"
#include "ScrollingCapturePreviewViewController.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace zs {

QString scrollingCapturePreviewStopTypeName(ScrollingCapturePreviewStopType type) {
    switch (type) {
    case ScrollingCapturePreviewStopType::pin:
        return QStringLiteral("pin");
    case ScrollingCapturePreviewStopType::save:
        return QStringLiteral("save");
    case ScrollingCapturePreviewStopType::confirm:
        return QStringLiteral("confirm");
    }
    // Reached for a value outside the three enumerators.
    return QString();
}

// The override-redirect window: no window manager stacks it, so it keeps above the editor's
// overlay by being raised, and it reports its close to the controller.
class ScrollingCapturePreviewWindow : public QWidget {
public:
    explicit ScrollingCapturePreviewWindow(ScrollingCapturePreviewWindowController* controller)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint),
          m_controller(controller) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, AssetColors::named(QStringLiteral("Color091227")).light);
        setPalette(p);
    }
    // After this a close event is accepted without calling back, so the window can outlive its
    // controller until its deferred deletion.
    void detach() { m_controller = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (m_controller)
            m_controller->windowWillClose();
        event->accept();
    }

private:
    ScrollingCapturePreviewWindowController* m_controller;
};

namespace {

class TitleCloseButton : public QAbstractButton {
public:
    explicit TitleCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(20, 20);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor tint = AssetColors::named(QStringLiteral("Color98A6C7")).light;
        const QImage icon = AssetImages::render(QStringLiteral("close_icon"), QSizeF(16, 16),
                                                devicePixelRatioF(), tint);
        painter.drawImage(QRectF(2, 2, 16, 16), icon);
    }
};

// Empty when there is no screen; the sizing and placement code then uses fixed limits.
std::optional<QRectF> mainVisibleFrame() {
    if (auto* screen = QGuiApplication::primaryScreen())
        return QRectF(screen->availableGeometry());
    return std::nullopt;
}

} // namespace

// m_self is a shared cell holding the raw controller pointer. The callbacks keep weak references
// to it, so they neither keep the controller alive nor call into one that has been destroyed.
ScrollingCapturePreviewWindowController::ScrollingCapturePreviewWindowController(
    const Image& image, Callback onPin, Callback onSave, Callback onClose, Callback onConfirm)
    : m_onClose(std::move(onClose)),
      m_self(std::make_shared<ScrollingCapturePreviewWindowController*>(this)) {
    const QString key = QStringLiteral("Scrolling_Capture_Preview");
    m_title = localized(key);
    // An empty result or the key itself counts as a missing translation.
    if (m_title.isEmpty() || m_title == key)
        m_title = QStringLiteral("Scrolling Capture Preview");

    auto* window = new ScrollingCapturePreviewWindow(this);
    m_window = window;
    window->setWindowTitle(m_title);

    auto* viewController = new ScrollingCapturePreviewViewController(image);
    viewController->setParent(window);
    m_viewController = viewController;

    std::weak_ptr<ScrollingCapturePreviewWindowController*> weak = m_self;
    // Wraps pin and confirm: the lock is set before the callback runs, so a window closed during
    // or after it does not also report a plain close. Save is not wrapped, so closing after a save
    // still runs the close callback.
    auto locking = [weak](Callback callback) {
        return [weak, callback = std::move(callback)] {
            // The lock fails once the cell is gone; the inner check covers the time when the cell
            // is still held but the destructor has emptied it.
            if (auto self = weak.lock(); self && *self)
                (*self)->m_lockClose = true;
            // Runs even without a controller, since the closure has its own copy of the callback.
            if (callback)
                callback();
        };
    };
    viewController->onPin = locking(std::move(onPin));
    viewController->onConfirm = locking(std::move(onConfirm));
    viewController->onSave = std::move(onSave);
    // Cancel sets no lock, so it ends in the close callback just as the title strip's button does.
    viewController->onCancel = [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->performClose();
    };
    viewController->onCloseWindow = [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->close();
    };

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* strip = new QWidget(window);
    strip->setFixedHeight(titleStripHeight);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(8, 0, 8, 0);
    auto* closeButton = new TitleCloseButton(strip);
    m_closeButton = closeButton;
    QObject::connect(closeButton, &QAbstractButton::clicked, closeButton, [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->performClose();
    });
    auto* titleLabel = new QLabel(m_title, strip);
    QFont titleFont = titleLabel->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::Medium);
    titleLabel->setFont(titleFont);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(AssetColors::named(QStringLiteral("Color98A6C7")).light.name(QColor::HexArgb)));
    // The title stays centred on the strip: a spacer as wide as the button balances it.
    stripRow->addWidget(closeButton);
    stripRow->addWidget(titleLabel, 1);
    stripRow->addSpacing(closeButton->width());
    column->addWidget(strip);
    // Asking for the view builds it here, and adding it to the layout makes it a child of the
    // window, which then deletes it.
    column->addWidget(viewController->view(), 1);

    const auto visible = mainVisibleFrame();
    const QSize content = preferredContentSize(image.size(), visible, titleStripHeight);
    // The preferred size covers the content alone, so the strip's height is added, as it is in
    // update.
    window->resize(content.width(), content.height() + titleStripHeight);
    if (visible) {
        const QPointF centre = visible->center();
        window->move(static_cast<int>(centre.x() - window->width() / 2.0),
                     static_cast<int>(centre.y() - window->height() / 2.0));
    }
}

ScrollingCapturePreviewWindowController::~ScrollingCapturePreviewWindowController() {
    *m_self = nullptr;
    // Null if the window has already been deleted.
    if (auto* window = static_cast<ScrollingCapturePreviewWindow*>(m_window.data())) {
        // Comes before hiding and deferred deletion, so no event still to arrive can reach the
        // dying controller.
        window->detach();
        // winId would create a native window if there were none, just to clear its level.
        if (window->testAttribute(Qt::WA_WState_Created))
            OwnWindowRegistry::shared().clearLevel(static_cast<std::uint32_t>(window->winId()));
        // The controller may go from inside one of the window's own events (a close).
        window->hide();
        window->deleteLater();
    }
    std::printf("ScrollingCapturePreviewWindowController - deinit\n");
    std::fflush(stdout);
}

// The card is as high as the image scaled to its width, from 1 up to 600 or the room on the
// screen. With a visible frame at least 424 wide and high enough, a 1000 by 1000 image gives 424
// by 507, and a very tall one 424 by 727.
QSize ScrollingCapturePreviewWindowController::preferredContentSize(
    QSizeF imageSize, std::optional<QRectF> visibleFrame, double titleHeight) {
    const double w = visibleFrame ? std::min(visibleFrame->width(), 424.0) : 424.0;
    // The 44 is the card's margins in the view, 22 on each side.
    const double a = visibleFrame ? std::max(1.0, w - 44) : 380.0;
    // The 127 is the height of the view's rows around the card: 1 + 14 + 32 + 1 + 18 above and 1 +
    // 12 + 34 + 14 below. A changed spacing in loadView has to be carried over here.
    const double room = visibleFrame ? visibleFrame->height() - titleHeight - 127
                                     : std::numeric_limits<double>::max();
    // An image without a usable size counts as 1 high, which also avoids a division by zero.
    const double d = imageSize.width() > 0 && imageSize.height() > 0
                         ? a * imageSize.height() / imageSize.width()
                         : 1.0;
    // The outer minimum of 1 holds even when the screen is so low that the room is negative.
    const double h = 127 + std::max(1.0, std::min(room, std::min(600.0, d)));
    return QSize(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
}

// Tries the places in order of preference and returns the first that fits: beside the anchor,
// below or above it, then on another screen. If none does, it returns a place on the same screen
// with coversAnchor set, and update hides the window.
ScrollingCapturePreviewWindowController::Placement
ScrollingCapturePreviewWindowController::placement(QRectF anchor, QRect current, QSize size,
                                                   std::optional<QRectF> visibleFrame,
                                                   const std::vector<QRectF>& otherVisibleFrames) {
    const auto rounded = [](double x, double y, double w, double h) {
        return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                     static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
    };
    const double width = size.width();
    const double height = size.height();
    constexpr double gap = 12;
    // With no screen known there is nothing to clamp to, so the window goes to the right of the
    // anchor and keeps its top.
    if (!visibleFrame)
        return {rounded(anchor.right() + gap, current.top(), width, height), false};
    const QRectF& v = *visibleFrame;
    // The top wins over the bottom on a screen too short for the window: the title strip
    // with its close button stays reachable.
    const auto clampedTop = [&](double top, double h) {
        return std::max(v.top(), std::min(v.bottom() - h, top));
    };
    const auto clampedLeft = [&](double left, double w) {
        return std::max(v.left(), std::min(v.right() - w, left));
    };
    const double rightRoom = v.right() - (anchor.right() + gap);
    const double leftRoom = anchor.left() - gap - v.left();
    // Beside the anchor, at the window's width or narrowed to the room there.
    for (const double least : {width, std::min(width, double(minimumWidth))}) {
        if (rightRoom >= least) {
            const double w = std::min(width, rightRoom);
            return {rounded(anchor.right() + gap, clampedTop(current.top(), height), w, height),
                    false};
        }
        if (leftRoom >= least) {
            const double w = std::min(width, leftRoom);
            return {rounded(anchor.left() - gap - w, clampedTop(current.top(), height), w, height),
                    false};
        }
    }
    // Below or above it, lower than it would be.
    const double belowRoom = v.bottom() - (anchor.bottom() + gap);
    const double aboveRoom = anchor.top() - gap - v.top();
    const double w = std::min(width, v.width());
    // The right edges are lined up, then the window is pushed back onto the screen: an anchor
    // ending at 1900 and a width of 424 give a left edge of 1476.
    const double left = clampedLeft(anchor.right() - w, w);
    // Testing the larger room is enough, as the branch below picks that same side; a tie goes to
    // below. A window already lower than the minimum needs its own height only.
    if (std::max(belowRoom, aboveRoom) >= std::min(height, double(minimumHeight))) {
        if (belowRoom >= aboveRoom) {
            const double h = std::min(height, belowRoom);
            return {rounded(left, anchor.bottom() + gap, w, h), false};
        }
        const double h = std::min(height, aboveRoom);
        return {rounded(left, anchor.top() - gap - h, w, h), false};
    }
    // Another screen clear of the anchor.
    for (const QRectF& other : otherVisibleFrames) {
        const double ow = std::min(width, other.width());
        const double oh = std::min(height, other.height());
        // The top right corner of the other screen, with the window cut down to fit it.
        const QRectF frame(other.right() - ow, other.top(), ow, oh);
        // An anchor that spans screens can reach into this one, so being on another screen does
        // not prove the place is clear.
        if (!frame.intersects(anchor) && ow >= std::min(width, double(minimumWidth)))
            return {rounded(frame.x(), frame.y(), frame.width(), frame.height()), false};
    }
    double x = anchor.right() + gap;
    if (x + width > v.right())
        x = anchor.left() - gap - width;
    // Clamping keeps the window on the screen but can push it over the anchor, hence the flag.
    return {rounded(clampedLeft(x, width), clampedTop(current.top(), height), width, height), true};
}

void ScrollingCapturePreviewWindowController::showWindow() {
    // Recorded even if the window cannot appear now, so that update can show it once a clear place
    // turns up.
    m_shown = true;
    if (!m_window || m_coversAnchor)
        return;
    m_window->show();
    m_window->raise();
    // Set on every showing, after show has given the widget its native window.
    OwnWindowRegistry::shared().setLevel(static_cast<std::uint32_t>(m_window->winId()), level);
}

void ScrollingCapturePreviewWindowController::update(const Image& image, const QRectF& anchor) {
    if (!m_window)
        return;
    QScreen* screen = nullptr;
    const QPoint centre = anchor.center().toPoint();
    for (auto* candidate : QGuiApplication::screens()) {
        // The full geometry is tested, so a centre lying under a panel still finds its screen; the
        // placement below uses the available part. A centre on no screen falls back to the
        // window's screen, then to the primary one.
        if (candidate->geometry().contains(centre)) {
            screen = candidate;
            break;
        }
    }
    if (!screen)
        screen = m_window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const std::optional<QRectF> visible =
        screen ? std::optional<QRectF>(QRectF(screen->availableGeometry())) : std::nullopt;

    const QSize content = preferredContentSize(image.size(), visible, titleStripHeight);
    const QSize size(content.width(), content.height() + titleStripHeight);
    std::vector<QRectF> others;
    for (auto* other : QGuiApplication::screens()) {
        if (other != screen)
            others.emplace_back(other->availableGeometry());
    }
    // The current geometry is passed in so that a window beside the anchor keeps its top, apart
    // from clamping, instead of jumping with each image.
    const Placement placed = placement(anchor, m_window->geometry(), size, visible, others);
    // The new flag has to be stored before showWindow is called below, since that returns early
    // while the flag is set.
    const bool wasCovering = std::exchange(m_coversAnchor, placed.coversAnchor);
    if (placed.coversAnchor) {
        // Nowhere clear of the area: shown, it would be in every frame.
        m_window->hide();
    } else if (placed.frame != m_window->geometry()) {
        m_window->setGeometry(placed.frame);
    }
    if (wasCovering && !m_coversAnchor && m_shown)
        showWindow();

    if (m_viewController) {
        m_viewController->setImage(image);
        // The layout is queued, so it runs after the new geometry and image are in place. It is
        // needed even without a resize, because a taller image in an unchanged window still needs
        // a taller document.
        if (m_viewController->isViewLoaded())
            m_viewController->scheduleImageLayout();
    }
    if (m_window->isVisible())
        m_window->raise();
}

void ScrollingCapturePreviewWindowController::setJoinLost(bool lost) {
    if (m_viewController)
        m_viewController->setJoinLost(lost);
}

void ScrollingCapturePreviewWindowController::performClose() {
    // QWidget::close sends a close event, which leads to windowWillClose.
    if (m_window)
        m_window->close();
}

void ScrollingCapturePreviewWindowController::close() {
    if (m_window)
        m_window->close();
}

void ScrollingCapturePreviewWindowController::windowWillClose() {
    // A second close of a closing window must not run the close callback again.
    if (m_isCloseing)
        return;
    // Set before the callback runs, so a close made from inside it returns at the check above.
    m_isCloseing = true;
    if (m_lockClose || !m_onClose)
        return;
    // The callback may destroy this controller and m_onClose with it; the local copy keeps the
    // running function alive. Nothing of the controller is used afterwards.
    auto onClose = m_onClose;
    onClose();
}

} // namespace zs
