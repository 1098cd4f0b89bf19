/*
 * A frameless popup card that holds the mini view and paints its own rounded background. Whether a
 * compositor runs is determined once at construction, and that choice decides both how the corners
 * are cut and how painting begins. The window's level is registered on creation and cleared on
 * destruction, and appearance changes trigger a repaint.
 */
#include "FloatingStatusPanel.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "AssetColors.h"
#include "Compositing.h"
#include "OwnWindowRegistry.h"
#include "StatusBarMiniView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdio>

namespace zs {

namespace {

constexpr int kLevel = 101;
// The seven rows take 304 of the 328 points; the rest is even margin above and below.
constexpr int kInsetX = 5;
constexpr int kInsetY = 12;

} // namespace

FloatingStatusPanel::FloatingStatusPanel()
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_miniView(new StatusBarMiniView(this, width - 2 * kInsetX)),
      m_translucent(compositingManagerRunning()) {
    // Keeps the click that closes the popup from also being delivered to the widget beneath it.
    setAttribute(Qt::WA_NoMouseReplay);
    // The panel grows when the mini view is wider than the room between the insets, so the view is
    // not cut off.
    setFixedSize(std::max(int(width), m_miniView->width() + 2 * kInsetX), height);
    m_miniView->move(kInsetX, kInsetY);
    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // Translucent pixels would show black without a compositor: clip to the card instead.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    // winId() creates the native window if there is none yet, so there is an id to register before
    // the first show.
    OwnWindowRegistry::shared().setLevel(std::uint32_t(winId()), kLevel);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

FloatingStatusPanel::~FloatingStatusPanel() {
    // Unlike winId(), this does not create a window just to clear it; it gives 0 when there is
    // none.
    if (const WId id = internalWinId())
        OwnWindowRegistry::shared().clearLevel(std::uint32_t(id));
    std::puts("StatusBarMiniViewController Dinit!!!");
    std::fflush(stdout);
}

void FloatingStatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces pixels instead of blending, so the transparent fill below really clears
    // the corners.
    if (m_translucent)
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    if (m_translucent)
        painter.fillRect(rect(), Qt::transparent);
    const bool dark = Appearance::shared().isDark();
    painter.fillPath(path, AssetColors::named(QStringLiteral("WindowSurfaceColor")).resolved(dark));
    // On a dark desktop a dark card needs its edge drawn to stand apart.
    if (dark) {
        QPainterPath edge;
        // A pen 1 wide covers half a unit on each side of its path. The inset of 0.5 keeps the
        // line inside the panel, and the smaller radius keeps it parallel to the card's edge.
        edge.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5,
                            cornerRadius - 0.5);
        painter.strokePath(edge, QPen(AdaptivePalette::border().resolved(true), 1));
    }
}

void FloatingStatusPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // A set handler takes the place of hide(), so it is then up to the handler to hide the
        // panel.
        if (onClose)
            onClose();
        else
            hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FloatingStatusPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Reached however the panel gets hidden, by Escape or by a click outside.
    if (onHidden)
        onHidden();
}

} // namespace zs
