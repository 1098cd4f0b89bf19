/*
 * Opens pinned screenshots, each in its own window, and owns them through one static list of
 * controllers. Showing an image checks the limit, builds a controller that sizes its window around
 * the picture, moves the window to the least covered place and then adds it to the list. From then
 * on a zoom goes from the buttons or keys to the picture view, which reports back so that the
 * window can be fitted to the new size. Closing takes the controller out of the list and destroys
 * it from the event loop.
 */
#include "ImageBrowserWindowController.h"

#include "AssetColors.h"
#include "AssetImages.h"
#include "ImageBrowserViewController.h"
#include "ImageBrowserWindow.h"
#include "LocalizedBundle.h"
#include "WindowStates.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <iostream>

namespace zs {

namespace {

std::vector<std::unique_ptr<ImageBrowserWindowController>>& controllers() {
    static std::vector<std::unique_ptr<ImageBrowserWindowController>> list;
    // The viewers are widgets: they must go while the application lives, never with the
    // statics after it.
    static const bool closedAtQuit = [] {
        if (QCoreApplication* application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, [] {
                // The list is emptied before the controllers are destroyed, so code reached from
                // their destructors finds no half-destroyed entries in it.
                auto leaving = std::move(controllers());
                controllers().clear();
            });
        return true;
    }();
    (void)closedAtQuit;
    return list;
}

QColor stripColor() {
    return AssetColors::named(QStringLiteral("Color98A6C7")).light;
}

QToolButton* makeStripButton(QWidget* parent, const QString& icon, qreal iconSide) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Without focus on click the keyboard stays with the scroll view, which receives it at the end
    // of the constructor.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    const int side = ImageBrowserWindowController::zoomButtonSide;
    button->setFixedSize(side, side);
    // The icon is rendered for the pixel ratio the parent has now; it is not made again when the
    // window changes screens.
    const qreal ratio = parent->devicePixelRatioF();
    button->setIcon(
        QIcon(AssetImages::pixmap(icon, QSizeF(iconSide, iconSide), ratio, stripColor())));
    button->setIconSize(QSize(int(iconSide), int(iconSide)));
    button->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; border-radius: 5px; background: transparent; padding: 0; }"
        "QToolButton:hover { background: rgba(152, 166, 199, 46); }"
        "QToolButton:pressed { background: rgba(152, 166, 199, 80); }"));
    return button;
}

QLabel* makeStripLabel(QWidget* parent, int pixelSize, const QString& text) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, stripColor());
    label->setPalette(palette);
    // Presses on the text pass through to the strip and on to the window, which moves by them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Rectangles that do not meet intersect in an empty one and must count as nothing.
double area(const QRectF& rect) {
    return rect.isEmpty() ? 0.0 : rect.width() * rect.height();
}

QRectF titleStrip(const QRectF& frame) {
    return QRectF(frame.x(), frame.y(), frame.width(),
                  ImageBrowserWindowController::titleStripHeight);
}

} // namespace

const std::vector<std::unique_ptr<ImageBrowserWindowController>>&
ImageBrowserWindowController::openControllers() {
    return controllers();
}

// Falls back from the pointer's screen to the primary one and then to the first; null when there
// is no screen, which callers check.
QScreen* ImageBrowserWindowController::screenUnderMouse() {
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

QSize ImageBrowserWindowController::fittedContentSize(QSizeF image, const QRect& visible) {
    const double w = image.width(), h = image.height();
    if (w <= 0 || h <= 0)
        return image.toSize();
    // Leaves 80 points of the screen free in each direction. A picture of 2720 x 1000 on 1440 x
    // 900 gives min(1360 / 2720, 820 / 1000) = 0.5, so 1360 x 500. The floor of 200 keeps the
    // scale positive on a tiny or null rectangle.
    const double scale = std::min(std::max(visible.width() - 80.0, 200.0) / w,
                                  std::max(visible.height() - 80.0, 200.0) / h);
    if (scale < 1)
        return QSize(int(std::floor(w * scale)), int(std::floor(h * scale)));
    // Whole points round up, so a picture half a point wider still shows at 100%.
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

double ImageBrowserWindowController::cascadePenalty(const QRectF& frame,
                                                    const QList<QRect>& occupied) {
    double penalty = 0;
    const QRectF strip = titleStrip(frame);
    for (const QRect& other : occupied) {
        const QRectF p(other);
        // Each covered square point costs 1, and 20 more when it hides a title strip of either
        // window. A point of the new window over another's strip costs 21, and 41 where the two
        // strips overlap, so positions that leave the strips free win.
        penalty += area(frame & p) + 20 * area(frame & titleStrip(p)) + 20 * area(strip & p);
    }
    return penalty;
}

QPoint ImageBrowserWindowController::cascadeOrigin(const QRect& frame, const QRect& visible,
                                                   const QList<QRect>& occupied) {
    const int w = frame.width(), h = frame.height();
    const int minX = visible.x(), minY = visible.y();
    // For a window larger than the screen the last position is the first one, so the top left
    // corner stays visible and the loops below still run once.
    const int lastX = std::max(minX, visible.x() + visible.width() - w);
    const int lastY = std::max(minY, visible.y() + visible.height() - h);
    const QPoint preferred(std::min(std::max(frame.x(), minX), lastX),
                           std::min(std::max(frame.y(), minY), lastY));
    if (occupied.isEmpty())
        return preferred;
    QPoint best = preferred;
    double bestScore = cascadePenalty(QRectF(preferred, QSizeF(w, h)), occupied);
    for (int y = minY; y <= lastY; y += cascadeGrid) {
        for (int x = minX; x <= lastX; x += cascadeGrid) {
            const double dx = x - preferred.x(), dy = y - preferred.y();
            // Distance from the preferred place counts too: 100 points away costs 0.05 x 10000 =
            // 500, as much as 500 square points of overlap. The preferred place itself is scored
            // without this term.
            const double score =
                cascadePenalty(QRectF(x, y, w, h), occupied) + 0.05 * (dx * dx + dy * dy);
            // A strict comparison, so that on a tie the preferred place, or else the earlier grid
            // position, is kept.
            if (score < bestScore) {
                bestScore = score;
                best = QPoint(x, y);
            }
        }
    }
    return best;
}

QPoint ImageBrowserWindowController::cascadeOrigin(const QRect& frame, const QRect& visible) {
    QList<QRect> occupied;
    // Hidden windows take no room. A window being opened is not in the list yet, so it does not
    // count as an obstacle to itself.
    for (const auto& controller : controllers())
        if (controller->window() != nullptr && controller->window()->isVisible())
            occupied << controller->window()->frameGeometry();
    return cascadeOrigin(frame, visible, occupied);
}

bool ImageBrowserWindowController::showPinnedImage(const Image& image, QPoint origin) {
    std::optional<QImage> pixels = image.bestCGImage();
    if (!pixels || pixels->isNull())
        return false;
    if (image.size().width() > 0)
        pixels->setDevicePixelRatio(pixels->width() / image.size().width());
    return showPinnedImage(*pixels, origin);
}

bool ImageBrowserWindowController::showPinnedImage(const QImage& image, QPoint origin) {
    if (controllers().size() >= std::size_t(maxOpenWindows))
        return false;
    QScreen* screen = screenUnderMouse();
    auto controller = std::make_unique<ImageBrowserWindowController>(image, origin);
    ImageBrowserWindow* window = controller->window();
    // Asking for the id creates the native window, so that the states can be set on it before it
    // is first shown.
    window->winId();
    keepAboveOnAllDesktops(std::uint32_t(window->winId()));
    // The constructor has already placed the window by the origin; that place is the preferred one
    // here, kept if it is on the screen and free enough.
    if (screen != nullptr)
        window->move(cascadeOrigin(window->frameGeometry(), screen->availableGeometry()));
    controllers().push_back(std::move(controller));
    window->show();
    // A window manager already managing the window hears the states only as a request.
    keepAboveOnAllDesktops(std::uint32_t(window->winId()));
    window->raise();
    window->activateWindow();
    return true;
}

ImageBrowserWindowController::ImageBrowserWindowController(const QImage& image, QPoint origin)
    : m_window(std::make_unique<ImageBrowserWindow>()) {
    QScreen* screen = screenUnderMouse();
    const QRect visible = screen != nullptr ? screen->availableGeometry() : QRect();
    const QSizeF imageSize = image.isNull() ? QSizeF() : image.deviceIndependentSize();
    const QSize fitted = fittedContentSize(imageSize, visible);

    auto* view = new ImageBrowserViewController(image, titleStripHeight, m_window.get());
    m_browserController = view;
    m_window->setWindowTitle(localized(QStringLiteral("Pinned_Screenshot")));
    m_window->titleStripHeight = titleStripHeight;
    // A provisional size: the scroll view needs a real geometry before the room taken by the title
    // strip and insets can be measured.
    m_window->resize(std::max(1, fitted.width()), std::max(128, fitted.height()));
    view->setGeometry(m_window->rect());
    view->layoutScrollView();
    m_window->installEventFilter(this);
    // Comes after the window title is set, which the label copies, and before the zoom callback,
    // which needs the zoom label.
    buildTitleStrip();

    m_window->onZoomIn = [this] { zoomInAction(); };
    m_window->onZoomOut = [this] { zoomOutAction(); };
    m_window->onClosed = [this] { windowClosed(); };
    // The guarded pointer turns null when the label is deleted, so a late zoom report from the
    // view does nothing.
    QPointer<QLabel> label = m_zoomLabel;
    view->onZoomChanged = [label](int percent) {
        if (label)
            label->setText(QString::number(percent) + QLatin1Char('%'));
    };
    if (fitted.width() > 0 && fitted.height() > 0) {
        const QSize chrome = (m_window->size() - view->scrollView()->size()).expandedTo({0, 0});
        // Set only now: a minimum above the current width resizes the window at once.
        m_window->setMinimumWidth(leastWidth());
        // The fitted size did not count the chrome. If that takes 100 points of a screen 900 high
        // and the picture is 820 high, the factor is 800 / 820: the picture becomes 800 high and
        // the window 900.
        const double scale =
            std::min({1.0, std::max(visible.width() - chrome.width(), 1) / double(fitted.width()),
                      std::max(visible.height() - chrome.height(), 1) / double(fitted.height())});
        m_window->resize(std::max(m_window->minimumWidth(),
                                  chrome.width() + int(std::lround(fitted.width() * scale))),
                         chrome.height() + int(std::lround(fitted.height() * scale)));
        view->setGeometry(m_window->rect());
        view->layoutScrollView();
        layoutTitleStrip();
        // Runs once the scroll view has its final size, because the scale is worked out from it.
        view->fitImageToView();
    } else {
        // Without a picture of positive size there is nothing to fit: the window keeps its
        // provisional height and is at least as wide as the controls need.
        m_window->setMinimumWidth(leastWidth());
        m_window->resize(std::max(m_window->width(), m_window->minimumWidth()), m_window->height());
        view->setGeometry(m_window->rect());
        view->layoutScrollView();
        layoutTitleStrip();
    }
    // The picture stays where it was on screen: the window's corner is the chrome's width
    // before and above it.
    m_window->move(origin - view->pictureOffset());
    // Connected last, so the initial fit does not resize the window or shift the picture from its
    // origin; later zooms do refit the window.
    view->onPictureResized = [this] { fitWindowToPicture(); };
    view->scrollView()->setFocus();
}

// The margins 10, 3 and 8 must match layoutTitleStrip, or the title is cut short at the minimum
// width. With buttons of 20 and a zoom label of 40 the reserve is 96 + 8 = 104, and a title 100
// wide needs 208 + 100 + 2 = 310. The title label must exist, as its font is measured.
int ImageBrowserWindowController::leastWidth() const {
    const int side = zoomButtonSide;
    // The controls' reserve on either side, as the title strip lays them out.
    const int reserve = std::max(10 + side, 10 + 2 * side + 2 * 3 + zoomLabelWidth) + 8;
    const int title = int(
        std::ceil(QFontMetricsF(m_titleLabel->font()).horizontalAdvance(m_window->windowTitle())));
    return 2 * reserve + title + 2;
}

// Runs from the view's zoom callback. It changes only the window and the layout, not the
// magnification, so it does not call itself again.
void ImageBrowserWindowController::fitWindowToPicture() {
    if (!m_browserController || !m_window)
        return;
    ImageBrowserViewController* view = m_browserController;
    const QSize chrome = (m_window->size() - view->scrollView()->size()).expandedTo({0, 0});
    QSize wanted = view->pictureSize() + chrome;
    wanted = wanted.expandedTo(QSize(m_window->minimumWidth(), 128));
    QRect frame(m_window->pos(), wanted);
    if (QScreen* screen = m_window->screen()) {
        const QRect visible = screen->availableGeometry();
        // The size is limited before the position, so that moving the frame in from the right or
        // bottom does not push it out on the other side.
        frame.setSize(frame.size().boundedTo(visible.size()));
        if (frame.right() > visible.right())
            frame.moveRight(visible.right());
        if (frame.bottom() > visible.bottom())
            frame.moveBottom(visible.bottom());
        if (frame.left() < visible.left())
            frame.moveLeft(visible.left());
        if (frame.top() < visible.top())
            frame.moveTop(visible.top());
    }
    if (frame.size() == m_window->size() && frame.topLeft() == m_window->pos())
        return;
    m_window->resize(frame.size());
    m_window->move(frame.topLeft());
    view->setGeometry(m_window->rect());
    view->layoutScrollView();
    layoutTitleStrip();
}

ImageBrowserWindowController::~ImageBrowserWindowController() {
    // The window goes first, while the members that its callbacks and the event filter use are
    // still alive.
    m_window.reset();
    std::cout << "ImageBrowserWindowController - deinit" << std::endl;
}

void ImageBrowserWindowController::zoomInAction() {
    if (m_browserController)
        m_browserController->zoomIn();
}

void ImageBrowserWindowController::zoomOutAction() {
    if (m_browserController)
        m_browserController->zoomOut();
}

void ImageBrowserWindowController::buildTitleStrip() {
    m_titleStrip = new QWidget(m_window.get());
    m_titleStrip->setAttribute(Qt::WA_TranslucentBackground);
    m_closeButton = makeStripButton(m_titleStrip, QStringLiteral("close_icon"), 14);
    m_closeButton->setToolTip(QString());
    // Goes through the window's close event like Ctrl with W, so both end in windowClosed.
    connect(m_closeButton, &QToolButton::clicked, m_window.get(), &QWidget::close);
    m_titleLabel = makeStripLabel(m_titleStrip, 15, m_window->windowTitle());
    m_zoomOutButton = makeStripButton(m_titleStrip, QStringLiteral("pin_minus_icon"), 16);
    connect(m_zoomOutButton, &QToolButton::clicked, this,
            &ImageBrowserWindowController::zoomOutAction);
    m_zoomLabel = makeStripLabel(m_titleStrip, 13, QStringLiteral("100%"));
    m_zoomLabel->setFixedWidth(zoomLabelWidth);
    m_zoomInButton = makeStripButton(m_titleStrip, QStringLiteral("pin_plus_icon"), 16);
    connect(m_zoomInButton, &QToolButton::clicked, this,
            &ImageBrowserWindowController::zoomInAction);
    layoutTitleStrip();
    // The picture view covers the whole window, so the strip has to lie above it for its buttons
    // to be clicked.
    m_titleStrip->raise();
}

void ImageBrowserWindowController::layoutTitleStrip() {
    // The event filter is installed before the strip is built, so a resize could arrive without
    // one.
    if (m_titleStrip == nullptr)
        return;
    const int width = m_window->width();
    m_titleStrip->setGeometry(0, 0, width, titleStripHeight);
    const int side = zoomButtonSide, middle = (titleStripHeight - side) / 2;
    m_closeButton->move(10, middle);
    const int spacing = 3;
    // The zoom controls are placed from the right edge inwards; x ends at the left side of the
    // minus button.
    int x = width - 10 - side;
    m_zoomInButton->move(x, middle);
    x -= spacing + zoomLabelWidth;
    m_zoomLabel->setGeometry(x, 0, zoomLabelWidth, titleStripHeight);
    x -= spacing + side;
    m_zoomOutButton->move(x, middle);
    // The title is centred on the window, as wide as the controls on both sides leave it.
    const int reserve = std::max(10 + side, width - x) + 8;
    const int titleWidth = std::max(0, width - 2 * reserve);
    // Taken from the window, not from the label, whose text may already be shortened and would not
    // grow back.
    const QString title = m_window->windowTitle();
    m_titleLabel->setText(
        m_titleLabel->fontMetrics().elidedText(title, Qt::ElideRight, titleWidth));
    m_titleLabel->setGeometry(reserve, 0, titleWidth, titleStripHeight);
    m_titleLabel->setVisible(titleWidth > 0);
}

bool ImageBrowserWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window.get() && event->type() == QEvent::Resize) {
        if (m_browserController)
            m_browserController->setGeometry(m_window->rect());
        layoutTitleStrip();
    }
    // The resize is only observed; passing it on lets the window handle it as usual.
    return QObject::eventFilter(watched, event);
}

void ImageBrowserWindowController::windowClosed() {
    auto& list = controllers();
    std::vector<std::unique_ptr<ImageBrowserWindowController>> leaving;
    for (auto it = list.begin(); it != list.end();) {
        if (it->get() == this) {
            // Moved out before the erase, which would otherwise destroy this controller in the
            // middle of its own call. Leaving the list at once also frees its place under the
            // window limit and keeps the quit handler from deleting it too.
            leaving.push_back(std::move(*it));
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    // The close arrives inside the window's own event handling: release once it has returned.
    for (auto& controller : leaving)
        QTimer::singleShot(0, [released = controller.release()] { delete released; });
}

} // namespace zs
