#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>

class QColorDialog;
class QPushButton;
class QToolButton;

namespace zs {

/// The application's one colour panel: a non-native colour dialog framed by us in the editor's
/// dark look, with a close button and OK and Cancel. It lives as a child of the view that hosts
/// the swatch using it (the overlay holds the keyboard grab, which a separate top-level dialog
/// would never see), so it needs no grab hand-over. Every change is reported at once through
/// colorChanged(), so the mark shows it live; OK keeps the colour shown, Cancel reports the
/// colour the panel was opened with again, and both then close the panel. Main thread only.
class ColorPanel : public QFrame {
    Q_OBJECT

public:
    /// The shared panel, made on first use and again after its host took it down with itself.
    static ColorPanel* shared();
    /// The shared panel when it exists, without making one.
    static ColorPanel* existing();

    QColor color() const;
    /// Shows the colour without reporting it; it is also the colour Cancel goes back to.
    void setColor(const QColor& color);
    /// Moves the panel into the host (a top-level view), above the host's other children.
    void attach(QWidget* host);
    QColorDialog* dialog() const { return m_dialog; }
    QToolButton* closeButton() const { return m_closeButton; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

signals:
    void colorChanged(const QColor& color);
    /// Its own close (the close button or close()); the panel is hidden afterwards.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ColorPanel();
    QColorDialog* m_dialog = nullptr;
    QToolButton* m_closeButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QColor m_colorAtOpen;
    bool m_silent = false;
};

} // namespace zs
