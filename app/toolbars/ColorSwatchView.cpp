/*
 * Paints a colour swatch as a round dot or an ink bottle and turns a left press and release on it
 * into tapped(). paintEvent() flips the painter and passes the widget's state to the static
 * drawSwatch(), which works from its arguments alone. The hover tip goes through ToolTipWindow's
 * static calls, so m_tipAsked records whether this swatch has a request of its own to take back
 * when it is hidden or destroyed.
 */
#include "ColorSwatchView.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "OptionBarPainting.h"
#include "ToolTipWindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace zs {

using namespace OptionBarPainting;

// drawSwatch() looks its named colours up on each paint, so a plain repaint is enough to follow a
// change of appearance.
ColorSwatchView::ColorSwatchView(QColor color, Style style, bool isSelected, QWidget* parent)
    : QWidget(parent), m_color(color), m_style(style), m_isSelected(isSelected) {
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

ColorSwatchView::~ColorSwatchView() {
    if (m_tipAsked)
        ToolTipWindow::hide();
}

void ColorSwatchView::setSelected(bool selected) {
    m_isSelected = selected;
    update();
}

// toRgb() comes first because == also compares the colour spec, so white held as HSV would not
// match. QColor compares 16-bit channels: 0.5 is stored as 32768 but an 8-bit 128 as 32896, so the
// rgba() test is the one that matches grey built from 8-bit values. Translucent white or grey gets
// no outline.
bool ColorSwatchView::needsLightOutline(const QColor& color) {
    const QColor rgb = color.toRgb();
    return rgb == QColor(Qt::white) || rgb == QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f) ||
           rgb.rgba() == qRgba(128, 128, 128, 255);
}

void ColorSwatchView::drawSwatch(QPainter& painter, QSizeF size, const QColor& color, Style style,
                                 bool isSelected) {
    const QRectF bounds(QPointF(0, 0), size);
    const QColor accent = OptionBarPainting::color("Color2B6EE5");
    painter.setRenderHint(QPainter::Antialiasing);
    if (style == Style::paletteDot) {
        // At size 18 the dot is 14 wide, or 16 when selected, which lets it meet the inner edge of
        // the ring.
        const double inset = isSelected ? 1 : 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(bounds.adjusted(inset, inset, -inset, -inset));
        // The ring and the outline are strokes only; with the brush still set, the ring's ellipse
        // would fill the whole bounds with the swatch colour.
        painter.setBrush(Qt::NoBrush);
        if (isSelected) {
            painter.setPen(QPen(accent, 2));
            // The pen is centred on the edge of the bounds: 1 of its 2 units lies inside and
            // touches the dot, the other falls outside the given size.
            painter.drawEllipse(bounds);
        }
        if (needsLightOutline(color)) {
            QColor grey = barColor("systemGray");
            grey.setAlphaF(0.3f);
            painter.setPen(QPen(grey, 0.5));
            painter.drawEllipse(bounds.adjusted(2, 2, -2, -2));
        }
        return;
    }

    // The bottle is laid out on an 18 by 18 grid, scaled by the shorter side and centred. For 36
    // by 24, s is 24 / 18 = 1.33 and the origin is (6, 0).
    const double s = std::min(size.width(), size.height()) / 18.0;
    const QPointF origin(bounds.center().x() - 9 * s, bounds.center().y() - 9 * s);
    auto at = [&](double x, double y) { return origin + QPointF(x * s, y * s); };
    auto rect = [&](double x, double y, double w, double h) {
        return QRectF(at(x, y), QSizeF(w * s, h * s));
    };
    if (isSelected) {
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(bounds.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    const QRectF body = rect(4.5, 4, 9, 9.8);
    QPainterPath bodyPath;
    bodyPath.addRoundedRect(body, 2.2 * s, 2.2 * s);
    painter.fillPath(bodyPath, barColor(AdaptivePalette::subtleFill()));

    const double m = 0.75 * s;
    // At s = 1 the body runs from 4 to 13.8 and the ink level is 4 + 0.58 * 9.8 = 9.68; the curve
    // below swings about this height.
    const double level = body.top() + 0.58 * body.height(); // y-up: top() is the bottom edge
    QPainterPath ink;
    ink.moveTo(body.left() + m, body.top() + m);
    ink.lineTo(body.left() + m, level);
    ink.cubicTo(QPointF(body.left() + 0.36 * body.width(), level + 1.15 * s),
                QPointF(body.left() + 0.62 * body.width(), level - 1.05 * s),
                QPointF(body.right() - m, level - 0.2 * s));
    ink.lineTo(body.right() - m, body.top() + m);
    ink.closeSubpath();
    // The clip must end before the neck and cap are drawn, since both reach above the body.
    painter.save();
    painter.setClipPath(bodyPath);
    painter.fillPath(ink, color);
    painter.restore();

    QPainterPath neck;
    neck.addRoundedRect(rect(7, 12.7, 4, 2), 0.7 * s, 0.7 * s);
    painter.fillPath(neck, barColor("secondaryLabelColor"));
    QPainterPath cap;
    cap.addRoundedRect(rect(6.2, 14.2, 5.6, 1.8), 0.8 * s, 0.8 * s);
    painter.fillPath(cap, barColor("labelColor"));

    QPen highlight(barColor("quaternaryLabelColor"), 1);
    highlight.setCapStyle(Qt::RoundCap);
    painter.setPen(highlight);
    painter.drawLine(QPointF(body.left() + 2.5 * s, body.top() + 2.1 * s),
                     QPointF(body.left() + 2.5 * s, body.bottom() - 2.3 * s));
    painter.strokePath(bodyPath, QPen(barColor("secondaryLabelColor"), 1));
    painter.strokePath(cap, QPen(barColor(AdaptivePalette::border()), 0.6));
}

void ColorSwatchView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    flipPainter(painter, height());
    drawSwatch(painter, size(), m_color, m_style, m_isSelected);
}

// The flag is set at the request, not when the tip appears, so hiding the swatch during the delay
// also withdraws it.
void ColorSwatchView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (m_hoverTip && window()) {
        m_tipAsked = true;
        ToolTipWindow::show(*m_hoverTip, QRectF(mapToGlobal(QPoint(0, 0)), size()),
                            ToolTipWindow::showDelay);
    }
}

void ColorSwatchView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_tipAsked = false;
    ToolTipWindow::hide();
}

// Any other button clears m_pressed, so a right press during a left hold cancels the click.
void ColorSwatchView::mousePressEvent(QMouseEvent* event) {
    ToolTipWindow::hide();
    m_tipAsked = false;
    m_pressed = event->button() == Qt::LeftButton;
}

// The position is rounded before the test: on an 18-wide swatch a release at x = 17.6 becomes 18
// and counts as outside. m_pressed is reset before tapped() is emitted, and no member is touched
// afterwards.
void ColorSwatchView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit tapped(this);
}

void ColorSwatchView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_tipAsked) {
        m_tipAsked = false;
        ToolTipWindow::hide();
    }
}

} // namespace zs
