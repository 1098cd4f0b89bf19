#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace zs {

/// The round "more" button at the end of the beautify and emoji bars: an ellipsis in a circle
/// with a pointing-hand cursor. Under the pointer, while pressed and while active it shows a
/// plate; active (set by its bar) adds the accent outline and tint. Main thread only.
class MoreOptionsButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit MoreOptionsButton(QWidget* parent = nullptr);

    /// The tip is the tool tip, the accessible name and the symbol's description at once.
    void configure(const QString& tip);

    bool isActive() const { return m_isActive; }
    /// The owner asks for the redraw (update()) after a change.
    void setActive(bool active) { m_isActive = active; }
    bool isHovering() const { return m_isHovering; }
    const QString& symbolDescription() const { return m_symbolDescription; }
    bool hasSymbol() const { return m_hasSymbol; }

    /// Whether the plate shows: hovering, pressed or active.
    bool isEmphasised() const;
    /// The symbol's tint for the current state.
    QColor contentTint() const;

    static constexpr double symbolPointSize = 17;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_isActive = false;
    bool m_isHovering = false;
    bool m_hasSymbol = false;
    QString m_symbolDescription;
};

} // namespace zs
