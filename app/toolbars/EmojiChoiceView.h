#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

namespace zs {

/// One emoji cell of the emoji bar (19 points) and grid (23 points): the emoji in the colour
/// emoji font, centred; a plate while hovered, the selected plate with the accent outline
/// while selected. It reports at the press, without waiting for the release, and never
/// changes its own mark. Main thread only.
class EmojiChoiceView : public QWidget {
    Q_OBJECT

public:
    EmojiChoiceView(QString emoji, double fontSize, bool isSelected, QWidget* parent = nullptr);

    const QString& emoji() const { return m_emoji; }
    double fontSize() const { return m_fontSize; }
    bool isSelected() const { return m_isSelected; }
    /// The owner redraws (update()) after a change.
    void setSelected(bool selected) { m_isSelected = selected; }
    bool isHovering() const { return m_isHovering; }
    /// Set by the emoji bar: its cells sit on the navy bar and take the bar's colours.
    void setDrawsOnBar(bool onBar) { m_drawsOnBar = onBar; }

    std::function<void(const QString&)> onSelect;

    /// Noto Color Emoji at the size in points.
    static QFont emojiFont(double size);
    /// The emoji's box in that font (font metrics only: the colour face's outlines are never
    /// asked for).
    static QSizeF measuredSize(const QString& emoji, const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_emoji;
    double m_fontSize;
    bool m_isSelected;
    bool m_isHovering = false;
    bool m_drawsOnBar = false;
    QFont m_font;
};

} // namespace zs
