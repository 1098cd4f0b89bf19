#pragma once

#include "EmojiChoiceView.h"
#include "MoreOptionsButton.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace zs {

/// The option bar of the emoji tool: the first ten quick emojis and the more button. A click
/// reports its emoji; the marks change only through setSelectedEmoji(). Geometry is y-up.
/// Main thread only.
class EmojiSubToolbar : public QWidget {
    Q_OBJECT

public:
    EmojiSubToolbar(const QRect& frame, QStringList emojis, std::optional<QString> selectedEmoji,
                    QWidget* parent = nullptr);

    /// The default quick list, with its variation selectors.
    static const QStringList& defaultQuickEmojis();
    static constexpr int maximumEmojis = 10;

    QStringList emojis;
    const std::optional<QString>& selectedEmoji() const { return m_selectedEmoji; }
    /// Marks the cell of that emoji; none for an emoji not shown or for none.
    void setSelectedEmoji(std::optional<QString> emoji);

    std::function<void(const QString&)> onEmojiSelected;
    std::function<void(QWidget*)> onMoreRequested;

    MoreOptionsButton* moreButton() const { return m_moreButton; }
    const QList<EmojiChoiceView*>& emojiViews() const { return m_emojiViews; }

    /// Rebuilds the cells from `emojis`.
    void reloadEmojiViews();
    void showMoreEmojiPicker();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutViews();

    std::optional<QString> m_selectedEmoji;
    MoreOptionsButton* m_moreButton = nullptr;
    QList<EmojiChoiceView*> m_emojiViews;
};

} // namespace zs
