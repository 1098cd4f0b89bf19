#pragma once

#include "EmojiChoiceView.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace zs {

/// The grid of forty emojis shown in a popover: eight columns, the emoji in use marked. A
/// click only reports; the picker never changes its marks. Geometry is y-up. Main thread only.
class EmojiPickerView : public QWidget {
    Q_OBJECT

public:
    EmojiPickerView(const QRect& frame, QStringList emojis, std::optional<QString> selectedEmoji,
                    QWidget* parent = nullptr);

    /// The fixed grid list, row by row.
    static const QStringList& gridEmojis();
    static constexpr int maximumEmojis = 40;
    static constexpr int columns = 8;
    static QSize preferredSize() { return QSize(520, 226); }

    std::function<void(const QString&)> onEmojiSelected;
    const QStringList& emojis() const { return m_emojis; }
    const std::optional<QString>& selectedEmoji() const { return m_selectedEmoji; }
    const QList<EmojiChoiceView*>& choiceViews() const { return m_choiceViews; }

    void buildGrid();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_selectedEmoji;
    QStringList m_emojis;
    QList<EmojiChoiceView*> m_choiceViews;
};

} // namespace zs
