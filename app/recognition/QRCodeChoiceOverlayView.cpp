/*
 * Builds one round button for each choice and cuts the overlay's mask to those buttons. The
 * constructor sets the geometry before it builds, because button positions are clamped to the
 * overlay's current size; a resize lays them out again from the same anchor rectangles. A click
 * travels from the button's onClick to m_onChoose with the choice that button was built for.
 */
#include "QRCodeChoiceOverlayView.h"

#include "LocalizedBundle.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <algorithm>

namespace zs {

namespace {

class QRCodeChoiceButton : public QAbstractButton {
public:
    explicit QRCodeChoiceButton(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (onClick)
                onClick();
        });
    }

    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF b = rect();
        const QPointF m = b.center();
        const QColor red(255, 59, 48);

        // A soft red halo: concentric ovals fading outward stand in for a blurred shadow.
        const QRectF halo = b.adjusted(2, 2, -2, -2);
        // Painted from the largest and faintest oval to the smallest and strongest: i = 6 gives
        // alpha 0.042 on an oval 4 px larger than halo on each side, i = 1 gives 0.252 on one 1 px
        // smaller. The ovals overlap, so the red builds up towards the middle.
        for (int i = 6; i >= 1; --i) {
            QColor glow = red;
            glow.setAlphaF(0.35 * 0.12 * (7 - i));
            painter.setPen(Qt::NoPen);
            painter.setBrush(glow);
            painter.drawEllipse(halo.adjusted(-i + 2, -i + 2, i - 2, i - 2));
        }
        QColor fill = red;
        fill.setAlphaF(0.18);
        painter.setBrush(fill);
        painter.drawEllipse(halo);

        const QRectF disc = b.adjusted(8, 8, -8, -8);
        painter.setBrush(isDown() ? QColor::fromRgbF(0.02f, 0.58f, 0.22f)
                                  : QColor::fromRgbF(0.02f, 0.78f, 0.32f));
        painter.drawEllipse(disc);

        QColor yellow(255, 204, 0);
        yellow.setAlphaF(0.72);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(yellow, 1.5));
        painter.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));

        // Widget rows run downward, so the arrow's upper run is at my − 11.
        QPainterPath arrow;
        arrow.moveTo(m.x() - 15, m.y());
        arrow.lineTo(m.x() + 13, m.y());
        arrow.moveTo(m.x() + 2, m.y() - 11);
        arrow.lineTo(m.x() + 13, m.y());
        arrow.lineTo(m.x() + 2, m.y() + 11);
        painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(arrow);
    }
};

} // namespace

QRCodeChoiceOverlayView::QRCodeChoiceOverlayView(const QRect& frame,
                                                 std::vector<QRCodeChoice> choices,
                                                 std::function<void(const QRCodeChoice&)> onChoose,
                                                 QWidget* parent)
    : QWidget(parent), m_choices(std::move(choices)), m_onChoose(std::move(onChoose)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(frame);
    rebuildButtons();
}

QRect QRCodeChoiceOverlayView::buttonFrame(QPointF centre, QSize overlay) {
    // This is 36, half the button plus a 4 px gap. In a 300 px wide overlay a centre at x = 10
    // moves to 36, so the button spans 4 to 68; a centre at 150 stays and gives 118 to 182.
    constexpr double inset = buttonSize / 2.0 + 4;
    double cx = centre.x();
    double cy = centre.y();
    if (overlay.width() > buttonSize)
        cx = std::clamp(cx, inset, overlay.width() - inset);
    if (overlay.height() > buttonSize)
        cy = std::clamp(cy, inset, overlay.height() - inset);
    return QRectF(cx - buttonSize / 2.0, cy - buttonSize / 2.0, buttonSize, buttonSize).toRect();
}

void QRCodeChoiceOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutButtons();
}

void QRCodeChoiceOverlayView::rebuildButtons() {
    for (auto* button : m_choiceButtons)
        delete button;
    m_choiceButtons.clear();
    for (const auto& choice : m_choices) {
        auto* button = new QRCodeChoiceButton(this);
        button->setToolTip(localized(QStringLiteral("copyQRCodeContent")));
        QPointer<QRCodeChoiceOverlayView> self(this);
        // The choice is captured by value, so a click needs no index into m_choices, and the
        // guarded pointer makes it do nothing once the overlay is gone.
        button->onClick = [self, choice] {
            if (self && self->m_onChoose)
                self->m_onChoose(choice);
        };
        // Qt leaves a child hidden when it is added to a parent that is already visible, unless it
        // is shown explicitly.
        button->show();
        m_choiceButtons.push_back(button);
    }
    layoutButtons();
}

void QRCodeChoiceOverlayView::layoutButtons() {
    QRegion mask;
    // Button i belongs to choice i; stopping at the shorter list keeps both indexes in range.
    for (std::size_t i = 0; i < m_choices.size() && i < m_choiceButtons.size(); ++i) {
        const QRect frame = buttonFrame(m_choices[i].anchorRect.center(), size());
        m_choiceButtons[i]->setGeometry(frame);
        // Adds the full square, so the corners outside the round disc take clicks too.
        mask += frame;
    }
    // An empty mask would mean "no mask" and take every click; an off-widget pixel takes none.
    setMask(mask.isEmpty() ? QRegion(-1, -1, 1, 1) : mask);
}

} // namespace zs
