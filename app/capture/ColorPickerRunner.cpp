/*
 * Lets the user pick a pixel's colour from a still picture of a display. The runner's start()
 * obtains the picture and its coordinate mapping from the installed provider and opens a loupe
 * window on that screen; a click or Escape ends the loupe, whose handler leads back into picked(),
 * which copies the hex code, calls the caller's functions and shows a toast. The runner's guarded
 * pointer to the open loupe ties this together: it refuses a second loupe and makes a late result
 * from an old one count for nothing.
 */
#include "ColorPickerRunner.h"

#include "LocalizedBundle.h"
#include "OverlayInputGrab.h"
#include "Pasteboard.h"
#include "ToastWindow.h"

#include <QColorSpace>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace zs {
namespace {

// Maps 0...1 to 0...255. For example 0.5 gives 127.5 + 0.5 = 128, and 1.2 is first limited to 1
// and gives 255.
int component(double value) {
    // Extended-range values are limited first; halves round up.
    return static_cast<int>(std::floor(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5));
}

} // namespace

// ---- ColorLoupe ----

ColorLoupe::ColorLoupe(QScreen* screen, QImage picture, DisplayMapping mapping, Handler handler)
    : m_picture(std::move(picture)), m_mapping(mapping), m_handler(std::move(handler)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                   Qt::WindowStaysOnTopHint);
    // Closing deletes the widget, so the runner holds it through a QPointer that then turns null.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, move events would arrive only while a button is held, and the patch would
    // not follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    // Set before the first paint, so the patch appears at the pointer without waiting for a move.
    m_pointer = QCursor::pos();
    // Showing creates the native window; before that windowHandle() can be null and the handover
    // below would be skipped.
    show();
    raise();
    // Over a running overlay the keys move to the loupe while it is up.
    if (QWindow* window = windowHandle())
        m_handover = OverlayInputGrab::shared().handOver(window);
}

ColorLoupe::~ColorLoupe() = default;

// Goes from Qt global points to root pixels, then subtracts the display's origin to index the
// picture. Rounding down matters at the edges: -0.3 becomes -1 and is rejected, where plain
// truncation would give pixel 0.
std::optional<QColor> ColorLoupe::colorAt(QPointF global) const {
    const QPointF root = m_mapping.rootFromGlobal(global) - QPointF(m_mapping.nativeOrigin);
    const QPoint pixel(static_cast<int>(std::floor(root.x())),
                       static_cast<int>(std::floor(root.y())));
    if (!m_picture.valid(pixel))
        return std::nullopt;
    return m_picture.pixelColor(pixel);
}

void ColorLoupe::dismiss() {
    // Dropped before closing, so nothing that happens during the close can still report a result.
    m_handler = nullptr;
    m_handover.reset();
    close();
}

void ColorLoupe::finish(std::optional<QColor> color) {
    // The handler is taken out of the member first, so a second click or key finds none and cannot
    // report twice. It runs last, once the input is handed back and the window closed.
    auto handler = std::exchange(m_handler, {});
    m_handover.reset();
    close();
    if (handler)
        handler(color);
}

void ColorLoupe::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The frozen display as it is, so the loupe window changes nothing under it.
    QImage shown = m_picture;
    // Draws one picture pixel per device pixel: at ratio 2, a picture 3840 pixels wide covers 1920
    // points. The ratio is set on the copy, leaving m_picture as it was.
    shown.setDevicePixelRatio(m_mapping.ratio);
    painter.drawImage(QPointF(0, 0), shown);

    const QPointF local = mapFromGlobal(m_pointer.toPoint());
    const QPointF root = m_mapping.rootFromGlobal(m_pointer) - QPointF(m_mapping.nativeOrigin);
    const QPoint centre(static_cast<int>(std::floor(root.x())),
                        static_cast<int>(std::floor(root.y())));
    // 11 / 2 is 5, so the loops run from -5 to 5 and the pointer's pixel falls in the middle cell.
    const int half = patchPixels / 2;
    QRectF patch(local + QPointF(20, 20), QSizeF(patchSize, patchSize));
    // Flips to the pointer's left near the right edge: at x 1850 in a width of 1920 the patch
    // would end at 1980, so its right side moves to 1830.
    if (patch.right() > width())
        patch.moveRight(local.x() - 20);
    // The 30 points kept free hold the label, which ends 26 below the patch. Above the pointer,
    // the gap of 50 leaves room for the label as well.
    if (patch.bottom() > height() - 30)
        patch.moveBottom(local.y() - 50);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // 110 points over 11 pixels make cells of 10 points.
    const double cell = double(patchSize) / patchPixels;
    for (int dy = -half; dy <= half; ++dy) {
        for (int dx = -half; dx <= half; ++dx) {
            const QPoint at = centre + QPoint(dx, dy);
            // Near a display's edge part of the patch lies outside the picture; those cells are
            // painted black.
            const QColor color = m_picture.valid(at) ? m_picture.pixelColor(at) : Qt::black;
            painter.fillRect(QRectF(patch.left() + (dx + half) * cell,
                                    patch.top() + (dy + half) * cell, cell, cell),
                             color);
        }
    }
    // The white frame marks the middle cell, the pixel under the last known pointer position.
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(QRectF(patch.left() + half * cell, patch.top() + half * cell, cell, cell));
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
    painter.drawRect(patch);
    if (auto color = colorAt(m_pointer)) {
        // Uses the same conversion as the copied text, so the label shows the code a click there
        // would copy.
        const QString text = ColorPickerRunner::hexText(*color);
        const QRectF label(patch.left(), patch.bottom() + 4, patch.width(), 22);
        painter.fillRect(label, QColor(0, 0, 0, 190));
        painter.setPen(Qt::white);
        painter.drawText(label, Qt::AlignCenter, text);
    }
}

void ColorLoupe::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = event->globalPosition();
    update();
}

void ColorLoupe::mousePressEvent(QMouseEvent* event) {
    // Reads the position of the click itself, not the last move. A click outside the picture
    // yields no colour and so ends like a cancel.
    if (event->button() == Qt::LeftButton)
        finish(colorAt(event->globalPosition()));
    else if (event->button() == Qt::RightButton)
        finish(std::nullopt);
}

void ColorLoupe::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        finish(std::nullopt);
    else
        QWidget::keyPressEvent(event);
}

// ---- ColorPickerRunner ----

ColorPickerRunner& ColorPickerRunner::shared() {
    // Allocated once and never deleted, so it stays usable while other statics are destroyed at
    // exit.
    static auto* runner = new ColorPickerRunner();
    return *runner;
}

QString ColorPickerRunner::hexText(const QColor& color) {
    const QColor srgb = color.toRgb();
    // Each component takes two digits padded with zero: 0, 122, 255 becomes "#007AFF".
    return QStringLiteral("#%1%2%3")
        .arg(component(srgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(component(srgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(component(srgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Rounds through the same helper as hexText, so the colour handed on and the copied code agree
// exactly.
QColor ColorPickerRunner::pickedColor(const QColor& color) {
    const QColor srgb = color.toRgb();
    return QColor(component(srgb.redF()), component(srgb.greenF()), component(srgb.blueF()));
}

bool ColorPickerRunner::start(QScreen* screen,
                              std::function<void(const QColor&, const QString&)> onColorPicked,
                              std::function<void()> completion) {
    if (m_active || !pictureProvider)
        return false;
    // The pointer's screen comes first for the loupe; the caller's screen is only a fallback here.
    QScreen* under = QGuiApplication::screenAt(QCursor::pos());
    if (!under)
        under = screen ? screen : QGuiApplication::primaryScreen();
    auto picture = pictureProvider(under);
    if (!picture || picture->first.isNull())
        return false;
    // Guarded because the screen may be removed while the loupe is open; picked() then looks for
    // another.
    QPointer<QScreen> toastScreen = screen;
    // The handler names its own loupe, known only once it is made.
    auto self = std::make_shared<QPointer<ColorLoupe>>();
    auto handler = [this, self, toastScreen, onColorPicked, completion](std::optional<QColor> c) {
        picked(*self, c, toastScreen, onColorPicked, completion);
    };
    auto* loupe = new ColorLoupe(under, picture->first, picture->second, std::move(handler));
    *self = loupe;
    m_active = loupe;
    return true;
}

void ColorPickerRunner::dismissActiveSampler() {
    // The member is cleared before the loupe closes, so picked() would reject anything still
    // arriving from it.
    if (ColorLoupe* loupe = std::exchange(m_active, nullptr))
        loupe->dismiss();
}

void ColorPickerRunner::picked(ColorLoupe* loupe, std::optional<QColor> color, QScreen* screen,
                               const std::function<void(const QColor&, const QString&)>& onPicked,
                               const std::function<void()>& completion) {
    // Accepts a result only from the loupe currently open; a replaced or deleted one triggers
    // neither function.
    if (!loupe || loupe != m_active)
        return;
    // Cleared before the callbacks, so isActive() is already false in them and they may start a
    // new loupe.
    m_active = nullptr;
    if (!color) {
        if (completion)
            completion();
        return;
    }
    const QString text = hexText(*color);
    Pasteboard::copyColorString(text);
    if (onPicked)
        onPicked(pickedColor(*color), text);
    // Falls back from the caller's screen to the one under the pointer, then to the primary; with
    // none, the toast gets no centre.
    QScreen* toastScreen = screen;
    if (!toastScreen)
        toastScreen = QGuiApplication::screenAt(QCursor::pos());
    if (!toastScreen)
        toastScreen = QGuiApplication::primaryScreen();
    std::optional<QPointF> centre;
    if (toastScreen)
        centre = QRectF(toastScreen->geometry()).center();
    ToastWindow::present(localized("colorCopied").replace(QLatin1String("%@"), text), centre, 1.5);
    if (completion)
        completion();
}

} // namespace zs
