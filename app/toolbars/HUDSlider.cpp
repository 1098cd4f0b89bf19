/*
 * Draws a slider in y-up coordinates and turns mouse and arrow-key input into a clamped value. The
 * geometry is derived afresh on each call: the texts of the limits and the value set the knob's
 * width, which insets the track, and the value's fraction then places the knob. Mouse input runs
 * this chain backwards through valueAt(). Only user edits emit signals.
 */
#include "HUDSlider.h"

#include "OptionBarPainting.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace zs {

using namespace OptionBarPainting;

HUDSlider::HUDSlider(double minValue, double maxValue, double value, QWidget* parent)
    : QWidget(parent), m_minValue(minValue), m_maxValue(maxValue),
      m_value(std::min(std::max(value, minValue), maxValue)),
      m_valueFont(interfaceFont(10, QFont::DemiBold)) {
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(0, 0, 0, 0);
}

// Stays defined even when the minimum exceeds the maximum, which std::clamp does not allow; the
// result is then the maximum.
double HUDSlider::clamped(double value) const {
    return std::min(std::max(value, m_minValue), m_maxValue);
}

void HUDSlider::setDoubleValue(double value) {
    m_value = clamped(value);
    update();
}

bool HUDSlider::hasAction() const {
    return isSignalConnected(QMetaMethod::fromSignal(&HUDSlider::actionSent));
}

// The lambdas refer to the caller's function objects instead of copying them, so a later
// reassignment takes effect. Both must outlive the connections, as members of the owner can; a
// temporary would dangle. With the owner as context, Qt disconnects when it is destroyed.
void HUDSlider::forwardEditing(QObject* owner, const std::function<void()>& began,
                               const std::function<void()>& ended) {
    connect(this, &HUDSlider::editingBegan, owner, [&began] {
        if (began)
            began();
    });
    connect(this, &HUDSlider::editingEnded, owner, [&ended] {
        if (ended)
            ended();
    });
}

QString HUDSlider::valueText(double value) {
    return QString::number(std::llround(value));
}

// A range of 0 to 200 steps by 2; 0 to 5 would step by 0.05 and is raised to 0.1.
double HUDSlider::fineStep() const {
    return std::max((m_maxValue - m_minValue) / 100.0, 0.1);
}

double HUDSlider::coarseStep() const {
    return std::max((m_maxValue - m_minValue) / 20.0, fineStep());
}

double HUDSlider::knobWidth() const {
    const QFontMetricsF metrics(m_valueFont);
    double widest = 0;
    for (double v : {m_minValue, m_maxValue, m_value})
        widest = std::max(widest, std::ceil(metrics.horizontalAdvance(valueText(v))));
    return std::max(widest + knobHorizontalPadding, knobMinWidth);
}

// Insetting by half a knob on each side keeps the knob inside the widget at both limits: 136 wide
// with a 34 knob gives a track from 17 to 119. The minimum width of 1 matters while the frame is
// empty, as valueAt() divides by it.
QRectF HUDSlider::trackRect() const {
    const double knob = knobWidth();
    return QRectF(knob / 2, std::floor(height() / 2.0 - 7), std::max(width() - knob, 1.0),
                  trackRightHeight);
}

double HUDSlider::fraction() const {
    return m_maxValue > m_minValue ? (m_value - m_minValue) / (m_maxValue - m_minValue) : 0;
}

double HUDSlider::knobCenterX() const {
    const QRectF track = trackRect();
    return track.x() + track.width() * fraction();
}

QRectF HUDSlider::knobRect() const {
    const double knob = knobWidth();
    return QRectF(knobCenterX() - knob / 2, std::floor(height() / 2.0 - 10), knob, knobHeight);
}

// The inverse of knobCenterX(): on a track from 17 to 119 with a range of 0 to 100, x 68 gives 51
// / 102 = 0.5 and so 50. Positions beyond the track stop at the limits.
double HUDSlider::valueAt(double x) const {
    const QRectF track = trackRect();
    double ratio = (x - track.x()) / track.width();
    ratio = std::isnan(ratio) ? 1 : std::clamp(ratio, 0.0, 1.0);
    return clamped(m_minValue + (m_maxValue - m_minValue) * ratio);
}

// The corners follow the outline in order, as roundedPolygon() joins neighbours. For y 5 to 19
// with heights 5 and 14, the left edge spans 9.5 to 14.5 and the right one 5 to 19.
std::vector<QPointF> HUDSlider::wedge(const QRectF& rect, double leftHeight, double rightHeight) {
    const double middle = rect.center().y();
    return {{rect.left(), middle + leftHeight / 2},
            {rect.right(), middle + rightHeight / 2},
            {rect.right(), middle - rightHeight / 2},
            {rect.left(), middle - leftHeight / 2}};
}

QPainterPath HUDSlider::roundedPolygon(const std::vector<QPointF>& points, double radius) {
    QPainterPath path;
    if (points.empty())
        return path;
    if (points.size() <= 2 || radius <= 0) {
        path.moveTo(points.front());
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        path.closeSubpath();
        return path;
    }
    const std::size_t n = points.size();
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF v = points[i];
        const QPointF p = points[(i + n - 1) % n];
        const QPointF q = points[(i + 1) % n];
        const double a = std::hypot(p.x() - v.x(), p.y() - v.y());
        const double b = std::hypot(q.x() - v.x(), q.y() - v.y());
        if (a <= 0 || b <= 0)
            continue;
        // A corner may use at most half of each adjoining edge, so two cuts on one edge cannot
        // overlap. On the track's left edge, 5 long, radius 3 becomes 2.5 and the curves meet in
        // the middle.
        const double c = std::min({radius, a / 2, b / 2});
        const QPointF towardsP = v + (p - v) * (c / a);
        const QPointF towardsQ = v + (q - v) * (c / b);
        if (first)
            path.moveTo(towardsP);
        else
            path.lineTo(towardsP);
        first = false;
        path.cubicTo(v, v, towardsQ);
    }
    path.closeSubpath();
    return path;
}

void HUDSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double alpha = isEnabled() ? 1.0 : 0.35;
    const QRectF track = trackRect();
    const QRectF knob = knobRect();

    painter.save();
    flipPainter(painter, height());
    const QPainterPath trackPath =
        roundedPolygon(wedge(track, trackLeftHeight, trackRightHeight), trackCornerRadius);
    painter.fillPath(trackPath, withAlphaFactor(barColor("zento.Screenshot.subtleFill"), alpha));

    const double centre = knobCenterX();
    if (centre > track.left()) {
        const QRectF filled(track.left(), track.y(), centre - track.left(), track.height());
        // The 9 is trackRightHeight minus trackLeftHeight, so the filled part ends exactly as tall
        // as the track is at the knob's centre: 9.5 at the half.
        const double right = trackLeftHeight + 9 * std::clamp(fraction(), 0.0, 1.0);
        QColor accent = barColor("Color2B6EE5");
        accent.setAlphaF(static_cast<float>(0.18 * alpha));
        painter.fillPath(roundedPolygon(wedge(filled, trackLeftHeight, right), trackCornerRadius),
                         accent);
    }
    const QColor border = withAlphaFactor(barColor("zento.Screenshot.border"), alpha);
    painter.strokePath(trackPath, QPen(border, 1.5));

    QPainterPath knobPath;
    knobPath.addRoundedRect(knob, 10, 10);
    // A soft shadow under the knob's fill: a few widening layers, one point below it.
    for (int i = 3; i >= 1; --i) {
        QPainterPath layer;
        const double grow = 2.5 * i / 3.0;
        layer.addRoundedRect(knob.translated(0, -1).adjusted(-grow, -grow, grow, grow), 10 + grow,
                             10 + grow);
        painter.fillPath(layer, QColor::fromRgbF(0, 0, 0, static_cast<float>(0.24 * alpha / 4)));
    }
    painter.fillPath(knobPath, withAlphaFactor(barColor("controlBackgroundColor"), alpha));
    painter.strokePath(knobPath, QPen(border, 0.6));
    painter.restore();

    // The text waits until after restore(), since the y-flip would mirror the glyphs; flipped()
    // converts just its rectangle.
    const QString text = valueText(m_value);
    const QFontMetricsF metrics(m_valueFont);
    const QSizeF size(std::ceil(metrics.horizontalAdvance(text)), std::ceil(metrics.height()));
    const QPointF origin(std::floor(knob.center().x() - size.width() / 2),
                         std::floor(knob.center().y() - size.height() / 2));
    painter.setFont(m_valueFont);
    painter.setPen(withAlphaFactor(barColor("labelColor"), alpha));
    painter.drawText(flipped(QRectF(origin, size), height()), Qt::AlignCenter, text);
}

void HUDSlider::setValueFromLocation(double x, bool sendAction) {
    m_value = valueAt(x);
    update();
    if (sendAction)
        emit actionSent(this);
}

void HUDSlider::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_isDragging = true;
    update();
    // Sent before the value changes, so a listener can still read the old one.
    emit editingBegan();
    setValueFromLocation(event->position().x(), true);
}

void HUDSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!isEnabled() || !m_isDragging)
        return;
    // Unless the slider is continuous, a move changes only the value and the display, and the
    // action waits for the release.
    setValueFromLocation(event->position().x(), m_isContinuous);
}

void HUDSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_isDragging)
        return;
    if (!isEnabled()) {
        m_isDragging = false;
        update();
        return;
    }
    // This last action goes out while isDragging() is still true; editingEnded() follows once it
    // is false.
    setValueFromLocation(event->position().x(), true);
    m_isDragging = false;
    update();
    emit editingEnded();
}

void HUDSlider::keyPressEvent(QKeyEvent* event) {
    if (!isEnabled()) {
        event->accept();
        return;
    }
    double direction = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        direction = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        direction = 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    const double step = event->modifiers() & Qt::ShiftModifier ? coarseStep() : fineStep();
    emit editingBegan();
    // At a limit the value stays put, yet all three signals are still sent.
    m_value = clamped(m_value + direction * step);
    update();
    emit actionSent(this);
    emit editingEnded();
}

void HUDSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // After re-enabling, moves with the button still held do nothing until a new press starts
        // another drag.
        if (!isEnabled())
            m_isDragging = false;
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace zs
