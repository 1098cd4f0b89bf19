#pragma once

#include "OperationType.h"

#include <QWidget>

class QLabel;

namespace zs {

class HoverView;

/// One row's content in the mini menu: the rounded highlight under the pointer, the icon,
/// the title and the key hint. Filled by configure; nothing is cached between openings. Main
/// thread only.
class StatusBarTableCellView : public QWidget {
    Q_OBJECT

public:
    explicit StatusBarTableCellView(QWidget* parent = nullptr);

    /// Title, key hint, icon and highlight inset of the operation's row; the texts are read
    /// now (the interface language and the stored shortcuts in effect).
    void configure(OperationType operation);

    /// The width the row needs to show its icon, its whole title and its hint side by side.
    int requiredWidth() const;

    QLabel* icon() const { return m_icon; }
    QLabel* nameLable() const { return m_nameLable; }
    QLabel* keyboradLable() const { return m_keyboradLable; }
    HoverView* hoverView() const { return m_hoverView; }
    /// The highlight's distance from the cell's top edge (0 or 4).
    int hoverViewTop() const { return m_hoverViewTop; }
    /// The key hint as the model gives it ("⇧⌘2", "⌘,"); the label shows its on-screen form.
    const QString& keyHint() const { return m_keyHint; }
    /// The icon's asset name.
    const QString& iconName() const { return m_iconName; }

    static constexpr int highlightHeight = 40;

    /// Places the highlight and the content band for the current size and inset.
    void layoutContent();
    /// Resolves the texts' and the icon's colours for the appearance in effect.
    void applyColors();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    HoverView* m_hoverView;
    QWidget* m_content;
    QLabel* m_icon;
    QLabel* m_nameLable;
    QLabel* m_keyboradLable;
    int m_hoverViewTop = 0;
    QString m_keyHint;
    QString m_iconName;
};

} // namespace zs
