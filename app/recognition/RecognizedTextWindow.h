#pragma once

#include "WindowDrag.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QScreen;

namespace zs {

/// The floating window of recognised text: stays on top, draws its own title strip with the
/// close button and the centred title, moves when its background is dragged, and closes on
/// Escape wherever the focus is inside it. Main thread only.
class RecognizedTextWindow : public QWidget {
    Q_OBJECT
public:
    explicit RecognizedTextWindow(const QRect& frame);
    ~RecognizedTextWindow() override;

    /// Fills the window with the view, below the title strip; the window owns it.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_content; }
    /// The window title and the strip's label.
    void setTitle(const QString& title);
    QLabel* titleLabel() const { return m_titleLabel; }
    QAbstractButton* closeButton() const { return m_closeButton; }

    /// Called from closeEvent, once per close.
    std::function<void()> onClose;
    /// Called when the window moves to another screen.
    std::function<void(QScreen*)> onScreenChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool belongsHere(QObject* object) const;

    QWidget* m_titleStrip;
    QLabel* m_titleLabel;
    QAbstractButton* m_closeButton;
    QPointer<QWidget> m_content;
    WindowDrag m_drag;
    bool m_screenWatched = false;
};

} // namespace zs
