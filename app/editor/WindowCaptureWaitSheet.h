#pragma once

#include "OverlayInputGrab.h"

#include <QDialog>

namespace zs {

/// The sheet shown while an action waits for a window capture: a message, a busy indicator
/// and one button. Window-modal over the editor's panel, given the keys through the overlay's
/// grab while it is up. Its result: the button gives `buttonCode`, Escape 0; the editor ends
/// it with its own codes. Main thread only.
class WindowCaptureWaitSheet : public QDialog {
    Q_OBJECT
public:
    /// The code of the sheet's one button.
    static constexpr int buttonCode = 1000;

    /// "windowCapturePreparing" and "tipCancel", localised.
    explicit WindowCaptureWaitSheet(QWidget* parent);

    /// Shows it over its parent and moves the keys to it.
    void begin();
    /// Ends the sheet with the result and gives the keys back.
    void done(int result) override;

private:
    OverlayInputGrab::Handover m_handover;
};

} // namespace zs
