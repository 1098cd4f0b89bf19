#include "EditWindowController.h"

#include "ScreenCapturer.h"
#include "SelectionView.h"

#include <utility>

namespace zs {

EditWindowController::EditWindowController(Setup setup)
    : m_setup(std::move(setup)), m_host(m_setup.hostSelectionView) {}

EditWindowController::~EditWindowController() = default;

std::unique_ptr<CaptureEditor> EditWindowController::make(Setup setup) {
    return std::make_unique<EditWindowController>(std::move(setup));
}

std::optional<Image> EditWindowController::composedImage() const {
    if (m_setup.overrideBaseImage)
        return m_setup.overrideBaseImage;
    if (m_host && !m_host->backgroundSnapshot().isNull() && !m_setup.captureRect.isEmpty()) {
        // The whole display's picture, so a moved selection is cut afresh.
        const QImage& picture = m_host->backgroundSnapshot();
        const QRectF display(QPointF(m_host->displayMapping.nativeOrigin), QSizeF(picture.size()));
        const double scale = m_host->displayMapping.ratio;
        if (auto crop =
                ScreenCapturer::cropDisplayImage(picture, m_setup.captureRect, display, scale))
            return crop;
    }
    return m_setup.preSnapshot;
}

void EditWindowController::installEditingViews(bool) {}

void EditWindowController::updateSelectionGeometry(const QRectF& screenRect, const QRectF& viewRect,
                                                   const QRectF& captureRect) {
    m_setup.selectionRect = screenRect;
    m_setup.selectionViewRect = viewRect;
    m_setup.captureRect = captureRect;
}

void EditWindowController::confirmEdit() {
    if (m_ended)
        return;
    m_ended = true;
    if (m_setup.onComplete)
        m_setup.onComplete(composedImage());
}

void EditWindowController::finishScrollCapture(ScrollCaptureStop) {}

bool EditWindowController::handleWaitAlertKey(const EditorKeyEvent&) {
    return false;
}

void EditWindowController::handleSaveKey() {}

void EditWindowController::handleConfirmKey() {
    confirmEdit();
}

bool EditWindowController::isConfirmDoubleClick(const QMouseEvent&) const {
    return false;
}

bool EditWindowController::handleShortcutKey(const EditorKeyEvent&) {
    return false;
}

bool EditWindowController::matchesEditorShortcut(const EditorKeyEvent&, ToolbarItemID) const {
    return false;
}

void EditWindowController::tearDown() {
    m_ended = true;
}

} // namespace zs
