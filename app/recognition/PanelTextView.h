#pragma once

#include <QPlainTextEdit>

namespace zs {

/// The read-only text of the panel. Ctrl+X, C, V and A (Command on the stored keyboard model)
/// are routed to the edit actions; cut and copy count as a copy of recognised text.
class PanelTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PanelTextView(QWidget* parent = nullptr);

    /// True when the event was one of the four shortcuts and its action ran.
    bool routeEditKeyEquivalent(const QKeyEvent& event);

    /// Whether Caps Lock is on; read from the X server, as Qt's modifiers leave it out.
    static bool isCapsLockOn();
    /// Replaces the Caps Lock reading for tests; an empty function restores it.
    static void setCapsLockReaderForTesting(std::function<bool()> reader);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
};

} // namespace zs
