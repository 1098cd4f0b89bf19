#pragma once

#include "WindowDrag.h"

#include <QWidget>
#include <functional>

class QLabel;

namespace zs {

/// A top-level window of the shell with the window manager's decorations, a close button and
/// no minimise or maximise button. A press on its bare background (anything that does not
/// take the press itself) moves the window. Main thread only.
class MovableWindow : public QWidget {
    Q_OBJECT

public:
    explicit MovableWindow(QWidget* parent = nullptr);

    /// Runs once per close, when the window is about to close. The owner may be destroyed
    /// from inside it.
    std::function<void()> closing;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WindowDrag m_drag;
};

/// The 28-point band at the top of a window's content: a centred title and a 1-point line at
/// its bottom, on the window's surface colour; it follows the appearance.
class WindowHeaderView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 28;

    explicit WindowHeaderView(const QString& title, QWidget* parent = nullptr);

    QLabel* titleLable() const { return m_titleLable; }
    QWidget* spaceLineView() const { return m_spaceLineView; }

private:
    void applyColors();

    QLabel* m_titleLable;
    QWidget* m_spaceLineView;
};

/// A catalogue colour for the appearance in effect.
QColor shellColor(const char* name);
/// Sets the colour of a widget's texts (window text and text roles of its palette).
void setTextColor(QWidget* widget, const QColor& color);
/// Sets the colour an auto-filled widget paints its background with.
void setBackgroundColor(QWidget* widget, const QColor& color);
/// The system font at a pixel size and weight.
QFont shellFont(int size, int weight);

} // namespace zs
