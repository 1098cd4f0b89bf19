/*
 * Draws a colour swatch that opens the shared ColorPanel near the pointer and takes over the
 * colours chosen there. One swatch at a time owns the panel: showColorPanel() takes the ownership
 * and closeColorPanel() ends it, with the flag in CancelEditManger following. While it owns the
 * panel, the swatch has an event filter on the application and listens to the panel's signals.
 * Escape, the panel's own closing, hiding, destruction and another swatch opening all lead to
 * closeColorPanel(), which does nothing for a swatch that is not the owner.
 */
#include "ColorSwatchButton.h"

#include "CancelEditManger.h"
#include "ColorPanel.h"
#include "OptionBarPainting.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace zs {

namespace {
// The owner of the panel, shared by all swatches. It turns null by itself when that swatch is
// destroyed.
QPointer<ColorSwatchButton>& activeSwatchRef() {
    static QPointer<ColorSwatchButton> swatch;
    return swatch;
}
int& monitorCount() {
    static int count = 0;
    return count;
}
// The global y of the primary screen's lower edge, which is zero in the y-up coordinates used for
// placing. It adds the height itself because QRect::bottom() is one less.
double primaryBottom() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().y() + primary->geometry().height() : 0;
}
} // namespace

ColorSwatchButton::ColorSwatchButton(QWidget* parent)
    : QAbstractButton(parent), m_color(0xFF, 0x95, 0x00) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(43, 26);
    connect(this, &QAbstractButton::clicked, this, &ColorSwatchButton::showColorPanel);
}

ColorSwatchButton::~ColorSwatchButton() {
    closeColorPanel(true);
}

void ColorSwatchButton::setColor(const QColor& color) {
    m_color = color;
    update();
}

ColorSwatchButton* ColorSwatchButton::activeSwatch() {
    return activeSwatchRef();
}

int ColorSwatchButton::installedMonitorCount() {
    return monitorCount();
}

QPointF ColorSwatchButton::yUpFromGlobal(QPointF global) {
    return QPointF(global.x(), primaryBottom() - global.y());
}

QRectF ColorSwatchButton::yUpFromGlobal(const QRectF& global) {
    // The result's y is the lower edge: on a primary screen 1080 high, a rectangle at 100 with
    // height 200 gets 1080 - 100 - 200 = 780.
    return QRectF(global.x(), primaryBottom() - global.y() - global.height(), global.width(),
                  global.height());
}

QPointF ColorSwatchButton::globalFromYUp(QPointF point) {
    return QPointF(point.x(), primaryBottom() - point.y());
}

// The panel hangs below the pointer, 15 to its right, and moves above it only if there is no room
// below and enough above. In a frame from 0 to 1080, a panel 300 high with the pointer at 600 gets
// y = 300; with the pointer at 100 it would reach -200, so it gets y = 100.
QPointF ColorSwatchButton::panelOrigin(QPointF pointer, QSizeF panelSize,
                                       const std::optional<QRectF>& visibleFrame) {
    const QPointF anchor(pointer.x() + 15, pointer.y());
    double x = anchor.x();
    double y = anchor.y() - panelSize.height();
    if (!visibleFrame)
        return {x, y};
    const QRectF& v = *visibleFrame;
    // y-up: top() is the frame's bottom edge, bottom() its top edge.
    if (v.top() > anchor.y() - panelSize.height() && anchor.y() + panelSize.height() <= v.bottom())
        y = anchor.y();
    // The lower limit is applied last, so a panel larger than the frame lines up with the left and
    // bottom edges.
    x = std::max(v.left(), std::min(x, v.right() - panelSize.width()));
    y = std::max(v.top(), std::min(y, v.bottom() - panelSize.height()));
    return {x, y};
}

void ColorSwatchButton::showColorPanel() {
    QWidget* host = window();
    // The panel needs a top-level view to live in, so a swatch that is its own window, or is not
    // visible, opens nothing.
    if (!host || host == this || !isVisible())
        return;
    if (ColorSwatchButton* other = activeSwatchRef(); other && other != this)
        other->closeColorPanel(false);

    ColorPanel* panel = ColorPanel::shared();
    // This must come before placePanel(), which maps the position through the panel's parent.
    panel->attach(host);
    panel->setColor(m_color);
    placePanel(panel);
    installPanelMonitors(panel);

    activeSwatchRef() = this;
    CancelEditManger::shared().isColorPanelActive = true;
    QPointer<ColorSwatchButton> self(this);
    if (showColoPickerCallback)
        showColoPickerCallback(true);
    // The callback may have deleted this swatch or ended its ownership, and then the panel must
    // not appear.
    if (!self || activeSwatchRef() != this)
        return;
    panel->show();
    panel->raise();
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        panel->setFocus(Qt::OtherFocusReason);
        return;
    }
    disconnect(m_activationConnection);
    // In an inactive application the focus has to wait. The connection serves once: its handler
    // drops it, and so does removePanelMonitors() if the panel closes first.
    m_activationConnection = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                     [this](Qt::ApplicationState state) {
                                         if (state == Qt::ApplicationActive)
                                             colorPanelApplicationDidBecomeActive();
                                     });
    host->activateWindow();
}

void ColorSwatchButton::placePanel(ColorPanel* panel) {
    const QPointF pointer = QCursor::pos();
    QScreen* reference = nullptr;
    // The screen is chosen by the point where the panel's left edge goes, not by the pointer,
    // which may still be on the neighbouring screen.
    const QPoint anchor = (pointer + QPointF(15, 0)).toPoint();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(anchor)) {
            reference = screen;
            break;
        }
    }
    if (!reference && window()->windowHandle())
        reference = window()->windowHandle()->screen();
    std::optional<QRectF> visible;
    if (reference)
        visible = yUpFromGlobal(QRectF(reference->availableGeometry()));
    const QSizeF size = panel->size();
    const QPointF origin = panelOrigin(yUpFromGlobal(pointer), size, visible);
    // The origin is the bottom-left corner; Qt places the top-left one.
    const QPointF topLeft = globalFromYUp(origin + QPointF(0, size.height()));
    panel->move(panel->parentWidget()->mapFromGlobal(topLeft.toPoint()));
}

void ColorSwatchButton::installPanelMonitors(ColorPanel* panel) {
    // A click while this swatch already owns the panel comes here with everything installed;
    // removing it first avoids double connections and keeps the count right.
    removePanelMonitors();
    m_presentedColorPanel = panel;
    qApp->installEventFilter(this);
    m_monitorInstalled = true;
    ++monitorCount();
    m_closeConnection =
        connect(panel, &ColorPanel::closing, this, &ColorSwatchButton::colorPanelWillClose);
    m_colorConnection =
        connect(panel, &ColorPanel::colorChanged, this, &ColorSwatchButton::applyPanelColor);
}

// Can be called in any state: the flag guards the filter and the count, and disconnecting an empty
// connection does nothing.
void ColorSwatchButton::removePanelMonitors() {
    disconnect(m_activationConnection);
    if (m_monitorInstalled) {
        qApp->removeEventFilter(this);
        m_monitorInstalled = false;
        --monitorCount();
    }
    disconnect(m_closeConnection);
    disconnect(m_colorConnection);
    m_presentedColorPanel = nullptr;
}

void ColorSwatchButton::closeColorPanel(bool orderOut) {
    if (activeSwatchRef() != this)
        return;
    if (!m_presentedColorPanel) {
        // The panel went down with its host: the ownership still ends, or the flag would
        // keep the canvas ignoring every click.
        activeSwatchRef() = nullptr;
        CancelEditManger::shared().isColorPanelActive = false;
        removePanelMonitors();
        if (showColoPickerCallback)
            showColoPickerCallback(false);
        return;
    }
    // Kept in a local because removePanelMonitors() clears the member before the panel is hidden.
    ColorPanel* panel = m_presentedColorPanel;
    // Ownership ends before anything that can call back, so a nested call returns at the first
    // check and false is reported once. The callback comes last, when the state is settled.
    activeSwatchRef() = nullptr;
    CancelEditManger::shared().isColorPanelActive = false;
    removePanelMonitors();
    if (orderOut)
        panel->hide();
    if (showColoPickerCallback)
        showColoPickerCallback(false);
}

// Unlike setColor(), this also reports the colour.
void ColorSwatchButton::applyPanelColor(const QColor& color) {
    m_color = color;
    update();
    if (onColorChanged)
        onColorChanged(color);
}

void ColorSwatchButton::colorPanelWillClose() {
    // No hiding from here: the panel is in the middle of its own close and goes away by itself.
    closeColorPanel(false);
}

void ColorSwatchButton::colorPanelApplicationDidBecomeActive() {
    disconnect(m_activationConnection);
    if (activeSwatchRef() == this && m_presentedColorPanel) {
        m_presentedColorPanel->raise();
        m_presentedColorPanel->setFocus(Qt::ActiveWindowFocusReason);
    }
}

bool ColorSwatchButton::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the events of the whole application, so only key presses go further.
    // Returning true keeps a handled Escape from its receiver.
    if (event->type() == QEvent::KeyPress && handlePanelKeyEvent(watched, event))
        return true;
    return QAbstractButton::eventFilter(watched, event);
}

bool ColorSwatchButton::handlePanelKeyEvent(QObject* watched, QEvent* event) {
    ColorPanel* panel = m_presentedColorPanel;
    if (!panel || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape || !panel->isVisible())
        return false;
    // A key reaches the window object first, then the widget with the focus: either counts.
    QWidget* own = window();
    QWidget* target = nullptr;
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        target = widget->window();
    } else if (auto* handle = qobject_cast<QWindow*>(watched)) {
        if (!own || own->windowHandle() != handle)
            return false;
        target = own;
    } else {
        // Other objects have no window of their own, so the active window stands in; with none
        // active the key still counts.
        target = QApplication::activeWindow();
    }
    if (target && target != own && target != panel->window())
        return false;
    // Escape keeps the colour the panel shows, reporting it first if the swatch does not have it
    // yet, whereas Cancel goes back to the opening colour.
    if (panel->color() != m_color)
        applyPanelColor(panel->color());
    closeColorPanel(true);
    return true;
}

void ColorSwatchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath outline;
    // The half-pixel inset puts the 1 wide stroke fully on the outermost pixels instead of cutting
    // it in half at the edge.
    outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.strokePath(outline, QPen(OptionBarPainting::color("Color586584"), 1));
    QPainterPath fill;
    fill.addRoundedRect(bounds.adjusted(3, 3, -3, -3), 4, 4);
    painter.fillPath(fill, m_color);
}

void ColorSwatchButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    // Hidden with its bar (removed from the host, or the host closing): the panel goes too.
    if (!event->spontaneous())
        closeColorPanel(true);
}

} // namespace zs
