/*
 * Lays out a grid of EmojiChoiceView cells on a rounded, bordered background and passes their
 * presses on to onEmojiSelected. The constructor only stores the data and the frame; buildGrid()
 * creates the cells and needs the final size, because positions are computed once from the current
 * width and height.
 */
#include "EmojiPickerView.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "OptionBarPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace zs {

using namespace OptionBarPainting;

EmojiPickerView::EmojiPickerView(const QRect& frame, QStringList emojis,
                                 std::optional<QString> selectedEmoji, QWidget* parent)
    : QWidget(parent), m_selectedEmoji(std::move(selectedEmoji)), m_emojis(std::move(emojis)) {
    setGeometry(frame);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

// Built on the first call and kept, so the returned reference stays valid. U+FE0F asks for the
// emoji form of the character before it and is part of the string: a selected emoji must include
// it to be marked.
const QStringList& EmojiPickerView::gridEmojis() {
    static const QStringList list = [] {
        const char32_t* const codes[] = {
            U"\U0001F600",   U"\U0001F604",   U"\U0001F602",   U"\U0001F923", U"\U0001F60D",
            U"\U0001F914",   U"\U0001F60E",   U"\U0001F92F",   U"\U0001F631", U"\U0001F624",
            U"\U0001F973",   U"\U0001F921",   U"\U0001F4A9",   U"\U0001F47B", U"\U0001F916",
            U"\U0001F47D",   U"\U0001F608",   U"\U0001F648",   U"\U0001F649", U"\U0001F64A",
            U"\U0001F4AA",   U"\U0001F44F",   U"\U0001F64C",   U"\U0001F91D", U"\U0001FAE1",
            U"\u2B50\uFE0F", U"\u2764\uFE0F", U"\U0001F44D",   U"\U0001F44E", U"\U0001F680",
            U"\u2705",       U"\u274C",       U"\u26A0\uFE0F", U"\u2753",     U"\U0001F525",
            U"\u2728",       U"\U0001F389",   U"\U0001F4A1",   U"\U0001F4CC", U"\U0001F6A9",
        };
        QStringList out;
        // Reads up to the terminating zero, so entries of two code points stay whole.
        for (const char32_t* code : codes)
            out << QString::fromUcs4(code);
        return out;
    }();
    return list;
}

// Call it once: cells are appended to those already there. Emojis past maximumEmojis are left out.
void EmojiPickerView::buildGrid() {
    if (m_emojis.isEmpty())
        return;
    const int count = std::min(static_cast<int>(m_emojis.size()), maximumEmojis);
    const double h = height();
    // 431 is the width of a full row: 7 steps of 57 plus one cell of 32. At a width of 520 the
    // left margin is 44.5.
    const double left = (width() - 431) / 2.0;
    const double top = h - 16 - 32;
    QPointer<EmojiPickerView> self(this);
    for (int i = 0; i < count; ++i) {
        const int c = i % columns;
        const int r = i / columns;
        // An empty optional equals no string, so without a selection no cell is marked.
        auto* cell = new EmojiChoiceView(m_emojis[i], 23, m_selectedEmoji == m_emojis[i], this);
        // Rows go down by subtracting in y-up: at 520 by 226, index 10 is column 2, row 1, at x =
        // 158.5 and y = 178 - 40 = 138, which flips to 56 from the top.
        cell->setGeometry(flipped(QRectF(left + 57.0 * c, top - 40.0 * r, 32, 32), h).toRect());
        cell->onSelect = [self](const QString& emoji) {
            if (self && self->onEmojiSelected)
                self->onEmojiSelected(emoji);
        };
        // Children added to a parent that is already visible stay hidden until shown.
        cell->show();
        m_choiceViews.append(cell);
    }
}

void EmojiPickerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::shared().isDark();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    painter.fillPath(path, AdaptivePalette::popoverBackground().resolved(dark));
    painter.strokePath(path, QPen(AdaptivePalette::border().resolved(dark), 1));
}

} // namespace zs
