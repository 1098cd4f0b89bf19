#pragma once

#include "HoverView.h"
#include "OperationType.h"

#include <QString>
#include <functional>

class QLabel;

namespace zs {

/// One tile of the dashboard: the capture kind's icon above two lines, its title and its
/// shortcut. Drawn selected, hovered or plain by the HoverView beneath. Main thread only.
class OperationContentItem : public HoverView {
    Q_OBJECT

public:
    explicit OperationContentItem(QWidget* parent = nullptr);

    /// Fills the tile for a capture operation and shows it selected or not.
    void configure(OperationType operation, bool selected);

    /// Runs when the tile is clicked (pressed and released inside it).
    std::function<void()> onClicked;
    /// The current display text of an operation's shortcut setting.
    std::function<QString(OperationType)> readShortcut;

    /// The localisation key of a tile's title, its icon's asset name.
    static QString titleKey(OperationType operation);
    static QString iconName(OperationType operation);

    /// The height the tile needs at a width to show its icon and every line of its title and
    /// shortcut.
    int requiredHeight(int width) const;

    QLabel* iconImage() const { return m_iconImage; }
    QLabel* descriptionField() const { return m_descriptionField; }
    OperationType operation() const { return m_operation; }
    /// The title and the shortcut text as the tile shows them.
    const QString& titleText() const { return m_title; }
    const QString& shortcutText() const { return m_shortcut; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUpAppearance();
    void styleDescription(bool selected);
    void layOut();

    QLabel* m_iconImage;
    QLabel* m_descriptionField;
    OperationType m_operation = OperationType::captureArea;
    QString m_title;
    QString m_shortcut;
    bool m_pressed = false;
};

} // namespace zs
