/*
 * Draws one emoji with an optional plate behind it and reports a left press through onSelect.
 * Hover and selection are separate flags read at paint time: enter and leave events change the
 * first, the owner sets the second. Font and box come from static helpers that need no instance.
 */
#include "EmojiChoiceView.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "OptionBarPainting.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace zs {

EmojiChoiceView::EmojiChoiceView(QString emoji, double fontSize, bool isSelected, QWidget* parent)
    : QWidget(parent), m_emoji(std::move(emoji)), m_fontSize(fontSize), m_isSelected(isSelected),
      m_font(emojiFont(fontSize)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

// Rounds to whole pixels, so 19.5 gives 20, and keeps at least 1 because Qt rejects a pixel size
// of zero or less.
QFont EmojiChoiceView::emojiFont(double size) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return font;
}

// The height is the font's, not the glyph's, so emojis of one size share a baseline.
QSizeF EmojiChoiceView::measuredSize(const QString& emoji, const QFont& font) {
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(emoji), metrics.height());
}

void EmojiChoiceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool dark = Appearance::shared().isDark();
    if (m_isSelected || m_isHovering) {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
        // Selection wins over hover. On the bar the dark variants are used even in light mode.
        const NamedColor& fill =
            m_isSelected ? AdaptivePalette::selectedFill() : AdaptivePalette::subtleFill();
        painter.fillPath(plate, fill.resolved(dark || m_drawsOnBar));
        if (m_isSelected)
            painter.strokePath(plate, QPen(OptionBarPainting::color("Color2B6EE5"), 1.4));
    }
    const QFontMetricsF metrics(m_font);
    const QSizeF size = measuredSize(m_emoji, m_font);
    const QPointF topLeft(width() / 2.0 - size.width() / 2, height() / 2.0 - size.height() / 2);
    painter.setFont(m_font);
    painter.setPen(AssetColors::named(QStringLiteral("labelColor")).resolved(dark || m_drawsOnBar));
    // drawText() takes the baseline, hence the added ascent: a box 24 high in a 32-high cell
    // starts at 4, and an ascent of 19 puts the baseline at 23.
    painter.drawText(topLeft + QPointF(0, metrics.ascent()), m_emoji);
}

void EmojiChoiceView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_isHovering = true;
    update();
}

void EmojiChoiceView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_isHovering = false;
    update();
}

// The callback receives a reference to m_emoji, which lasts only as long as the cell.
void EmojiChoiceView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (onSelect)
        onSelect(m_emoji);
}

} // namespace zs
