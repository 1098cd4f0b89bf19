/*
 * Shows a row of quick emojis with a button for more at the right end. reloadEmojiViews() turns
 * the emojis list into cells, whose presses go out through onEmojiSelected, while the button's
 * click goes out through onMoreRequested. A press does not move the mark here; that takes a call
 * to setSelectedEmoji().
 */
#include "EmojiSubToolbar.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "LocalizedBundle.h"
#include "OptionBarPainting.h"

#include <QPointer>

namespace zs {

using namespace OptionBarPainting;

EmojiSubToolbar::EmojiSubToolbar(const QRect& frame, QStringList emojiList,
                                 std::optional<QString> selectedEmoji, QWidget* parent)
    : QWidget(parent), emojis(std::move(emojiList)), m_selectedEmoji(std::move(selectedEmoji)) {
    // Must exist before reloadEmojiViews() runs, because layoutViews() positions the button
    // without a null check.
    m_moreButton = new MoreOptionsButton(this);
    m_moreButton->configure(localized(QStringLiteral("tipMoreEmoji")));
    setGeometry(frame);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    connect(m_moreButton, &QAbstractButton::clicked, this, &EmojiSubToolbar::showMoreEmojiPicker);
    reloadEmojiViews();
}

// The strings match the entries of EmojiPickerView::gridEmojis() code point for code point, U+FE0F
// included, so an emoji picked there compares equal here.
const QStringList& EmojiSubToolbar::defaultQuickEmojis() {
    static const QStringList list = {
        QString::fromUtf8("\u2B50\uFE0F"), QString::fromUtf8("\u2764\uFE0F"),
        QString::fromUtf8("\U0001F44D"),   QString::fromUtf8("\U0001F44E"),
        QString::fromUtf8("\U0001F680"),   QString::fromUtf8("\U0001F600"),
        QString::fromUtf8("\U0001F602"),   QString::fromUtf8("\U0001F60D"),
        QString::fromUtf8("\U0001F525"),   QString::fromUtf8("\u2705"),
    };
    return list;
}

// The old cells are deleted at once, so pointers to them taken earlier end here.
void EmojiSubToolbar::reloadEmojiViews() {
    qDeleteAll(m_emojiViews);
    m_emojiViews.clear();
    QPointer<EmojiSubToolbar> self(this);
    for (int i = 0; i < emojis.size() && i < maximumEmojis; ++i) {
        auto* cell = new EmojiChoiceView(emojis[i], 19, m_selectedEmoji == emojis[i], this);
        cell->setDrawsOnBar(true);
        cell->onSelect = [self](const QString& emoji) {
            if (self && self->onEmojiSelected)
                self->onEmojiSelected(emoji);
        };
        cell->show();
        m_emojiViews.append(cell);
    }
    layoutViews();
}

// No value and an empty string both clear the mark, and an emoji outside the row leaves every cell
// unmarked. The cell's setSelected() does not redraw, hence the update().
void EmojiSubToolbar::setSelectedEmoji(std::optional<QString> emoji) {
    m_selectedEmoji = std::move(emoji);
    for (EmojiChoiceView* cell : m_emojiViews) {
        cell->setSelected(m_selectedEmoji && !m_selectedEmoji->isEmpty() &&
                          *m_selectedEmoji == cell->emoji());
        cell->update();
    }
}

// The button goes along so that the receiver knows which widget asked.
void EmojiSubToolbar::showMoreEmojiPicker() {
    if (onMoreRequested)
        onMoreRequested(m_moreButton);
}

// Cells of 30 stand 34 apart, centred vertically: in a bar 400 by 40, y is 5, the third cell
// starts at 8 + 68 = 76 and the button at 362.
void EmojiSubToolbar::layoutViews() {
    const double h = height();
    const double y = h / 2 - 15;
    for (int i = 0; i < m_emojiViews.size(); ++i)
        m_emojiViews[i]->setGeometry(flipped(QRectF(8 + 34.0 * i, y, 30, 30), h).toRect());
    m_moreButton->setGeometry(flipped(QRectF(width() - 8 - 30, y, 30, 30), h).toRect());
}

// The button's place depends on the width and each cell's on the height, so both are set again.
void EmojiSubToolbar::resizeEvent(QResizeEvent*) {
    layoutViews();
}

void EmojiSubToolbar::paintEvent(QPaintEvent*) {
    paintBarBackground(*this);
}

} // namespace zs
